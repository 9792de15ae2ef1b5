#pragma once

#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <memory>

class NetworkAccess;

// How long the two token requests may take; the defaults are the program's.
struct NetTiming
{
    // The POST's wait in its local event loop.
    std::chrono::milliseconds postWait{10000};
    // The GET's connection and read time-outs (the library counts whole seconds).
    std::chrono::seconds getTimeout{10};
};

// The engine's blocking HTTP client for the two token requests. GUI thread only.
class PEOPLINK_EXPORT WNetServer : public QObject
{
    Q_OBJECT
public:
    static WNetServer* shareInstance();
    ~WNetServer() override;

    // Form POST; waits up to 10 s in a local event loop that holds back user
    // input. Returns 200 on success, 1 for the OAuth error "invalid_grant",
    // 2 for any other failure. out receives the answer whenever it is a JSON
    // object, on failure too.
    // A throttled answer is sent again as retry says (CloudRequest), the
    // account (its local id) shown as busy meanwhile.
    int postForm(const QUrl& url, const QUrlQuery& fields, QJsonObject& out, const RetryTiming& retry = RetryTiming(),
                 int accountId = 0);

    // GET of a JSON object, blocking without processing events. TLS is
    // verified against the system store, or the configured CA bundle.
    // Returns 200 with out filled; -1 when no answer came or the body is not a
    // JSON object; otherwise the HTTP status (redirections are not followed).
    int http_get_object(const QUrl& url, QJsonObject& out);

    // Largest answer either call accepts.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

#ifdef ROSTELLA_TEST_HOOKS
    // Test-only: replaces the instance with one made with this timing.
    static WNetServer* makeInstanceForTesting(const NetTiming& timing);
#endif

private:
    explicit WNetServer(QObject* parent = nullptr, const NetTiming& timing = {});

    std::unique_ptr<NetworkAccess> m_manager;
    NetTiming m_timing;
};
