#pragma once

#include <chrono>

// The delays and time-outs of the engine's workers. Each worker takes its
// value at construction and the facade hands its workers theirs, so tests can
// shorten them to milliseconds. The defaults are the program's.

// How a request the service throttled (429, 503) is sent again: after the
// wait the service names (Retry-After, in seconds or as a date), else after a
// pause that doubles from backoffBase up to backoffCap, with jitter. Each
// request has its own allowance: `attempts` sends in all, and no more than
// `budget` of waiting; a named wait longer than `longestWait` is not waited
// out. retryAfterUnit is how long one second the service names lasts here
// (a second; tests shorten it).
struct RetryTiming
{
    std::chrono::milliseconds backoffBase{1000};
    std::chrono::milliseconds backoffCap{60000};
    std::chrono::milliseconds retryAfterUnit{1000};
    std::chrono::milliseconds longestWait{300000};
    std::chrono::milliseconds budget{600000};
    int attempts = 8;
};

// Requests of the single writes, the batch deletions and merges, favourites
// and labels.
struct WriteTiming
{
    std::chrono::milliseconds transferTimeout{30000};
    RetryTiming retry;
};

// Batch creation of contacts (import, restore).
struct BatchImportTiming
{
    std::chrono::milliseconds transferTimeout{30000};
    // Between the calls of one pass, so the service is not flooded.
    std::chrono::milliseconds pauseAfterReply{500};
    // Before each new pass over the contacts the service refused.
    std::chrono::milliseconds rePassDelay{1000};
    RetryTiming retry;
};

// A download pass of contacts or contact groups.
struct SyncTiming
{
    std::chrono::milliseconds requestTimeout{30000};
    // Before a page that failed otherwise than by throttling is asked for again.
    std::chrono::milliseconds retryDelay{1000};
    RetryTiming retry;
};

// Photo transfers, single and bulk.
struct PhotoTiming
{
    std::chrono::milliseconds transferTimeout{30000};
    // How long stopping a bulk download waits for its threads once their
    // transfers are aborted.
    std::chrono::milliseconds stopWait{10000};
    RetryTiming retry;
};

// What the facade hands to its workers.
struct EngineTiming
{
    WriteTiming writes;
    BatchImportTiming batchImport;
    SyncTiming sync;
    PhotoTiming photos;
};
