.pragma library

// Vertical position (in the window's coordinates) of a popup opened at an anchor:
// below the anchor when it fits in the window, else above it, else pushed up so
// its bottom meets the window's bottom (and never above the window's top).
function verticalPosition(anchorTop, anchorHeight, popupHeight, windowHeight) {
    var below = anchorTop + anchorHeight
    if (below + popupHeight <= windowHeight)
        return below
    var above = anchorTop - popupHeight
    if (above >= 0)
        return above
    return Math.max(0, windowHeight - popupHeight)
}

// Horizontal position keeping the popup inside the window.
function horizontalPosition(anchorLeft, popupWidth, windowWidth) {
    if (anchorLeft + popupWidth <= windowWidth)
        return Math.max(0, anchorLeft)
    return Math.max(0, windowWidth - popupWidth)
}

// Number of rows a suggestion list shows: at least one (the "no result" row), at most maxRows.
function visibleRows(count, maxRows) {
    return Math.max(1, Math.min(maxRows, count))
}
