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

// Removes a folder with all it holds, also names that are no text in the
// locale's encoding (a test's bytes), which Qt's removal passes over;
// answers whether it is gone.
bool removeTree(const QString &path);

}  // namespace ks_test
