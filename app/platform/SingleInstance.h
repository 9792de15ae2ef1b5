#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;
class QWindow;

struct SingleInstanceTiming
{
    // How long a later start keeps trying to reach the first one, which
    // may hold the lock but not listen yet (it is starting).
    int reachMs = 5000;
    // Pause between two tries.
    int retryMs = 50;
    // How long a later start waits for the first one's answer.
    int answerMs = 5000;
};


// One program per profile. The first start holds a lock file in the per-user
// data folder and listens on a local socket; a later start on the same profile
// asks it, over that socket, to come to the front, and then ends. A lock left
// by a program that no longer runs (killed, crashed) is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    using Timing = SingleInstanceTiming;

    enum class Role {
        First,    // this process holds the profile
        HandedOver, // another process holds it and was asked to come to the front
        Unreachable, // another process holds it but did not answer
        Unguarded // the lock could not be made (folder not writable...): run without it
    };

    explicit SingleInstance(const QString& profileDir, const Timing& timing = Timing(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the profile or hands over to the process that has it.
    Role start();

    QString lockPath() const;
    // The local socket's full path: in the per-user runtime folder, named after
    // the profile, so two profiles of one user never meet.
    QString serverName() const;

    // Brings window to the front: restored when minimised (a maximised window
    // stays maximised), raised and activated.
    static void bringToFront(QWindow* window);

signals:
    // A later start on this profile asked for the window.
    void activationRequested();

private:
    void listen();
    void answer();

    QString m_profileDir;
    Timing m_timing;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
