#pragma once

#include <QtGlobal>

// Local ports tried in turn, first to last.
struct PortRange
{
    quint16 first = 12345;
    quint16 last = 12400;
};

// The limits of the local server that receives the browser sign-in result.
struct WebSocketLimits
{
    // Tests move it off ports that other programs may hold.
    PortRange ports;
    // How long the server listens after startListening before it stops by itself.
    int listenWindowMs = 10 * 60 * 1000;
    // Connections held at once; a new one beyond them closes the oldest.
    int maxConnections = 4;
    // A connection that has sent no message after this is closed: the relay
    // page sends its result as soon as it is connected.
    int readDeadlineMs = 2 * 1000;
    // A sign-in result is a few kilobytes; nothing bigger is read.
    qint64 maxMessageBytes = 64 * 1024;
};
