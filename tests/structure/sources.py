"""The C++ sources a structure check reads: one walk, the same order for all."""
import os


def cpp_sources(root, folders, skip=None):
    """Yields (path, path relative to root with forward slashes) of every .h and
    .cpp under root/folder for each folder, leaving out those skip matches."""
    for top in folders:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                if skip is not None and skip.search(relative):
                    continue
                yield path, relative
