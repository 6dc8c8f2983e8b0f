#pragma once
// The shared part of every test program's entry: a private, predictable
// environment, then the application object of the program's floor (unless
// the tests are only being listed), then the tests.

#include <QStringList>

#include <functional>

namespace ks_test {

// Makes the application object; args are the program path and the options
// the tests' application gets.
using AppMaker = std::function<void(int &argc, char **argv, const QStringList &args)>;

// Runs the tests and leaves the process with their status.
[[noreturn]] void runAllTests(int argc, char **argv, const AppMaker &make_app);

}  // namespace ks_test
