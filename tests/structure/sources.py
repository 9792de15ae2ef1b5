"""The sources a structure check reads: one walk, the same order for all."""
import os

CPP = (".h", ".cpp")


def source_files(root, folders, suffixes, skip=None):
    """Yields (path, path relative to root with forward slashes) of every file
    ending in one of suffixes under root/folder for each folder, leaving out
    those skip matches."""
    for top in folders:
        for folder, dirs, names in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(names):
                if not name.endswith(suffixes):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                if skip is not None and skip.search(relative):
                    continue
                yield path, relative


def cpp_sources(root, folders, skip=None):
    """The .h and .cpp files of source_files."""
    return source_files(root, folders, CPP, skip)
