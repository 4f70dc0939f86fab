#pragma once
// How long the end-to-end tests give the real program: to come up (its first window) and to
// end once asked.
namespace siblingfakes {

constexpr int ShellStartWaitMs = 20000;
constexpr int ShellExitWaitMs = 10000;

} // namespace siblingfakes
