#pragma once

#include "PeoplinkGlobal.h"

#include <utility>

// The engine's work under way: requests in flight or waiting to go again,
// and the runs of its workers between their calls. A piece of work holds a
// token from its start until after it has reported its end, and hands one on
// to the work it starts before letting its own go; so once no token is held,
// no completion of that work can follow. Tests wait for that instead of
// waiting out a quiet period after a completion. Counted only in builds with
// the test hooks.
namespace LiveWork {

#ifdef ROSTELLA_TEST_HOOKS
PEOPLINK_EXPORT void add(int delta);
// Tokens held now, on every thread.
PEOPLINK_EXPORT int count();
#else
inline void add(int) {}
#endif

class Token
{
public:
    // Holds nothing.
    Token() = default;
    static Token start()
    {
        Token t;
        t.m_held = true;
        add(1);
        return t;
    }
    // A copy holds one of its own when the original holds one.
    Token(const Token& other) : m_held(other.m_held)
    {
        if (m_held)
            add(1);
    }
    Token(Token&& other) noexcept : m_held(std::exchange(other.m_held, false)) {}
    Token& operator=(Token other) noexcept
    {
        std::swap(m_held, other.m_held);
        return *this;
    }
    ~Token() { reset(); }

    void reset()
    {
        if (std::exchange(m_held, false))
            add(-1);
    }
    bool held() const { return m_held; }

private:
    bool m_held = false;
};

} // namespace LiveWork
