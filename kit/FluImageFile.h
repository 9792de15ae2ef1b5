#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QImageReader;

// Reads an image file with the handler its suffix names: Qt's own for PNG,
// the one plugin for JPEG or GIF. A reader left to choose its handler first
// asks every image plugin installed whether it reads the format, which loads
// them all (the SVG one brings QtSvg and QtWidgets with it). A file whose
// suffix names no handler that reads it is read the usual way. `setup` sets
// the reader's options (scaled size, orientation) before it reads.
QImage readImageFile(const QString& path, const std::function<void(QImageReader&)>& setup = {});
