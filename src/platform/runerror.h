#pragma once
// The program's run-time errors. A command that traps errors catches RunError
// and ends quietly; a command that ignores errors step by step catches it per
// step; otherwise it travels to the caller. Event handlers catch everything.
#include <QString>
#include <stdexcept>

class RunError : public std::runtime_error
{
public:
    enum Number : int
    {
        Subscript = 9,     // entry number outside a list's range
        FileNotFound = 53, // a file that cannot be opened
        FileIo = 57,       // a read or write that failed after opening
        PathAccess = 75,   // access refused
        Cancel = 32755,    // the user cancelled a common dialog
    };

    explicit RunError(Number n, const char *what = "") : std::runtime_error(what), m_number(n) {}
    Number number() const { return m_number; }

private:
    Number m_number;
};
