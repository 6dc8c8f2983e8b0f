#pragma once
// File names as the tools give them: bytes, usually UTF-8 but not always.
// A name that is not valid UTF-8 must stay distinct from its look-alikes
// ("\xff" and the U+FFFD character both print as "\uFFFD"), so that no
// operation ever acts on another file than the row the user picked.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The name decoded without loss: valid UTF-8 as text (a leading U+FEFF
// included), every byte of an invalid sequence as the lone surrogate
// U+DC00 + byte.
QString ksDecodeFileName(QByteArrayView bytes);

// The bytes ksDecodeFileName read (its exact inverse); any other lone
// surrogate is written as U+FFFD. A unit in U+DC80..U+DCFF is such a byte
// only when no high surrogate precedes it: after one it is the second half
// of a character above U+FFFF.
QByteArray ksEncodeFileName(QStringView name);

// Whether the name came from valid UTF-8, so that the tools and the file
// system, which take names as UTF-8 text, act on exactly that file.
bool ksFileNameIsUtf8(QStringView name);

// The name for a log line: the bytes that are not UTF-8 as \xNN.
QString ksShownFileName(QStringView name);

// What a symbolic link holds, as the file system's bytes: what git and
// Mercurial keep of a link instead of what it leads to. None when path is
// no link.
std::optional<QByteArray> ksSymbolicLinkText(const QString &path);
