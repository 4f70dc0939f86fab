#pragma once
// Window handles and message numbers shared by the suite's programs. Message numbers keep
// their Win32 values so the sibling programs and the shell agree on them.
#include <QMetaType>
#include <QString>
#include <cstdint>

// A window of the suite is known by the bus name that its owner holds (see WindowBus.h).
// An empty name is the null handle.
struct HWND {
    QString Name;
    HWND() = default;
    explicit HWND(QString name) : Name(std::move(name)) {}
    bool IsNull() const { return Name.isEmpty(); }
    explicit operator bool() const { return !Name.isEmpty(); }
    friend bool operator==(const HWND& a, const HWND& b) { return a.Name == b.Name; }
    friend bool operator!=(const HWND& a, const HWND& b) { return !(a == b); }
};

using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using UINT = std::uint32_t;

constexpr UINT WM_CLOSE = 0x10;
constexpr UINT WM_COPYDATA = 0x4A;
constexpr UINT WM_KEYDOWN = 0x100;
constexpr UINT WM_KEYUP = 0x101;
constexpr UINT WM_COMMAND = 0x111;
constexpr UINT WM_USER = 0x400;

// ShowWindow commands understood on the bus.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Payload of the data-copy message as the receiver sees it.
struct COPYDATASTRUCT {
    std::uint64_t dwData = 0;
    QByteArray Data; // cbData == Data.size()
};
