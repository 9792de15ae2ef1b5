// Compiled into the tests only in the ThreadSanitizer build (ROSTELLA_SANITIZE
// =thread). Qt is not built with the sanitizer: QMutex takes its lock with
// atomics and futexes inside libQt5Core, which the sanitizer cannot see, so
// every value our code guards with a QMutex would be reported as a race.
// These definitions stand in for Qt's lock functions when our code calls them
// (the test program's own symbols come first for every library that calls
// them), call Qt's, and tell the sanitizer that the lock was taken or given
// back. Qt's calls inside its own library are bound there and not affected.

#if defined(__SANITIZE_THREAD__)

#include <QMetaObject>
#include <QMutex>
#include <QRunnable>
#include <QThreadPool>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt's own function of that name (looked up once by each caller).
void* qtCore(const char* symbol)
{
    void* fn = dlvsym(RTLD_NEXT, symbol, "Qt_5");
    if (!fn) {
        std::fprintf(stderr, "QtLocksSeen: %s not found in Qt\n", symbol);
        std::abort();
    }
    return fn;
}

// Qt's function, then the sanitizer told that the lock was taken; given back
// is told before Qt's function runs.
template <typename Lock>
void taken(Lock* lock, void* qtFunction)
{
    reinterpret_cast<void (*)(Lock*)>(qtFunction)(lock);
    __tsan_acquire(lock);
}

template <typename Lock>
bool takenWithin(Lock* lock, int timeout, void* qtFunction)
{
    const bool locked = reinterpret_cast<bool (*)(Lock*, int)>(qtFunction)(lock, timeout);
    if (locked)
        __tsan_acquire(lock);
    return locked;
}

template <typename Lock>
void givenBack(Lock* lock, void* qtFunction)
{
    __tsan_release(lock);
    reinterpret_cast<void (*)(Lock*)>(qtFunction)(lock);
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static void* const qt = qtCore("_ZN6QMutex4lockEv");
    taken(this, qt);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static void* const qt = qtCore("_ZN6QMutex7tryLockEi");
    return takenWithin(this, timeout, qt);
}

void QMutex::unlock() noexcept
{
    static void* const qt = qtCore("_ZN6QMutex6unlockEv");
    givenBack(this, qt);
}

// The slow paths of QBasicMutex's inline lock and unlock (their fast paths are
// atomics compiled into our code, which the sanitizer sees on the same address).
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static void* const qt = qtCore("_ZN11QBasicMutex12lockInternalEv");
    taken(this, qt);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static void* const qt = qtCore("_ZN11QBasicMutex12lockInternalEi");
    return takenWithin(this, timeout, qt);
}

void QBasicMutex::unlockInternal() noexcept
{
    static void* const qt = qtCore("_ZN11QBasicMutex14unlockInternalEv");
    givenBack(this, qt);
}

namespace {

// A wait gives the mutex back and takes it again inside Qt.
template <typename Limit>
bool waitedOn(QWaitCondition* condition, QMutex* lockedMutex, Limit limit, void* qtFunction)
{
    __tsan_release(lockedMutex);
    const bool woken = reinterpret_cast<bool (*)(QWaitCondition*, QMutex*, Limit)>(qtFunction)(condition, lockedMutex, limit);
    __tsan_acquire(lockedMutex);
    return woken;
}

} // namespace

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    static void* const qt = qtCore("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    return waitedOn(this, lockedMutex, deadline, qt);
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    static void* const qt = qtCore("_ZN14QWaitCondition4waitEP6QMutexm");
    return waitedOn(this, lockedMutex, time, qt);
}

// The pool hands a runnable to one of its threads under its own lock. The
// runnable given is wrapped in one that tells the sanitizer so before it runs
// it, and deletes it as the pool would have. (Nothing of ours takes a started
// runnable back from the pool by its address.)
namespace {

class HandedOver : public QRunnable
{
public:
    explicit HandedOver(QRunnable* inner) : m_inner(inner) { __tsan_release(this); }
    ~HandedOver() override
    {
        if (m_inner->autoDelete())
            delete m_inner;
    }
    void run() override
    {
        __tsan_acquire(this);
        m_inner->run();
    }

private:
    QRunnable* m_inner;
};

} // namespace

void QThreadPool::start(QRunnable* runnable, int priority)
{
    static const auto real = reinterpret_cast<void (*)(QThreadPool*, QRunnable*, int)>(qtCore("_ZN11QThreadPool5startEP9QRunnablei"));
    real(this, runnable ? new HandedOver(runnable) : nullptr, priority);
}

// A function queued to another thread's object (QMetaObject::invokeMethod)
// reaches it through Qt's event queue, under Qt's own lock. The slot object
// given is wrapped in one that tells the sanitizer so before it is called or
// dropped there.
namespace {

class HandedOverCall : public QtPrivate::QSlotObjectBase
{
public:
    explicit HandedOverCall(QtPrivate::QSlotObjectBase* inner) : QSlotObjectBase(&impl), m_inner(inner)
    {
        __tsan_release(this);
    }

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret)
    {
        auto* me = static_cast<HandedOverCall*>(self);
        switch (which) {
        case Destroy:
            __tsan_acquire(me);
            me->m_inner->destroyIfLastRef();
            delete me;
            break;
        case Call:
            __tsan_acquire(me);
            me->m_inner->call(receiver, args);
            break;
        default:
            *ret = false;
            break;
        }
    }

    QtPrivate::QSlotObjectBase* m_inner;
};

} // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto real = reinterpret_cast<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        qtCore("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv"));
    return real(object, slot ? new HandedOverCall(slot) : nullptr, type, ret);
}

#endif
