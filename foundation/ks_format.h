#pragma once
// Printf-like message formatting with the placeholders of the program's
// message catalogue (%s, %d, %r, %(name)s, %.6f, %%), and the printable
// form used by %r. Numbers never follow the locale.

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// A value that must never reach a log line (a password, a token).
struct KsSecret {
    QString value;
};

// One formatted argument: its plain text (%s), its printable form (%r)
// and, for numbers, its value (%d, %f, %x).
struct KsFmtValue {
    QString str;
    QString repr;
    std::optional<double> number;
    bool integral = false;
    long long intValue = 0;
};

QString ksReprText(const QString &text);
QString ksNumberText(double value);  // shortest round-trip form

// The printable form. Extend by adding overloads of ksRepr in the type's namespace.
inline QString ksRepr(const QString &v) { return ksReprText(v); }
inline QString ksRepr(const char *v) { return v ? ksReprText(QString::fromUtf8(v)) : QStringLiteral("None"); }
inline QString ksRepr(std::string_view v) { return ksReprText(QString::fromUtf8(v.data(), qsizetype(v.size()))); }
inline QString ksRepr(const std::string &v) { return ksRepr(std::string_view(v)); }
inline QString ksRepr(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }
inline QString ksRepr(std::nullopt_t) { return QStringLiteral("None"); }
inline QString ksRepr(std::nullptr_t) { return QStringLiteral("None"); }
inline QString ksRepr(const KsSecret &) { return QStringLiteral("'********'"); }
inline QString ksRepr(const QByteArray &v) { return QStringLiteral("b") + ksReprText(QString::fromLatin1(v)); }
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) QString ksRepr(T v) {
    return QString::number(v);
}
template <typename T>
requires std::is_floating_point_v<T> QString ksRepr(T v) { return ksNumberText(double(v)); }
template <typename T>
requires std::is_enum_v<T> QString ksRepr(T v) { return QString::number(static_cast<long long>(v)); }
QString ksRepr(const QVariant &v);
QString ksRepr(const QStringList &v);
QString ksRepr(const QPoint &v);

template <typename T>
concept KsReprable = requires(const T &v) {
    { ksRepr(v) } -> std::convertible_to<QString>;
};

template <KsReprable T>
QString ksRepr(const std::optional<T> &v) {
    return v ? ksRepr(*v) : QStringLiteral("None");
}
template <KsReprable T>
QString ksRepr(const std::shared_ptr<T> &v) {
    return v ? ksRepr(*v) : QStringLiteral("None");
}

template <typename Range>
QString ksReprList(const Range &items, QChar open = u'[', QChar close = u']') {
    QString out(open);
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += ksRepr(item);
    }
    out += close;
    return out;
}
template <KsReprable T>
QString ksRepr(const QList<T> &v) {
    return ksReprList(v);
}
template <KsReprable T>
QString ksRepr(const std::vector<T> &v) {
    return ksReprList(v);
}
template <KsReprable K, KsReprable V>
QString ksRepr(const std::map<K, V> &v) {
    QString out(u'{');
    bool first = true;
    for (const auto &[k, val] : v) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += ksRepr(k) + QStringLiteral(": ") + ksRepr(val);
    }
    return out + u'}';
}

// Plain text (%s) of a value: texts as they are, everything else as its
// printable form.
inline QString ksStr(const QString &v) { return v; }
inline QString ksStr(const char *v) { return v ? QString::fromUtf8(v) : QStringLiteral("None"); }
inline QString ksStr(std::string_view v) { return QString::fromUtf8(v.data(), qsizetype(v.size())); }
inline QString ksStr(const std::string &v) { return ksStr(std::string_view(v)); }
inline QString ksStr(QChar v) { return QString(v); }
QString ksStr(const QVariant &v);
template <typename T>
requires(KsReprable<T> && !std::is_convertible_v<T, QString> && !std::is_convertible_v<T, std::string_view>) QString
    ksStr(const T &v) {
    return ksRepr(v);
}
template <KsReprable T>
QString ksStr(const std::optional<T> &v) {
    return v ? ksStr(*v) : QStringLiteral("None");
}

template <typename T>
KsFmtValue ksFmtValue(const T &v) {
    KsFmtValue out;
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, KsFmtValue>) {
        return v;
    } else if constexpr (std::is_same_v<D, bool>) {
        out.str = ksRepr(v);
        out.repr = out.str;
        out.number = v ? 1.0 : 0.0;
        out.integral = true;
        out.intValue = v ? 1 : 0;
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
        out.str = ksRepr(v);
        out.repr = out.str;
        out.number = double(static_cast<long long>(v));
        out.integral = true;
        out.intValue = static_cast<long long>(v);
    } else if constexpr (std::is_floating_point_v<D>) {
        out.str = ksRepr(v);
        out.repr = out.str;
        out.number = double(v);
    } else {
        out.str = ksStr(v);
        out.repr = ksRepr(v);
    }
    return out;
}

using KsFmtArgs = std::vector<KsFmtValue>;
using KsFmtNamed = std::map<QString, KsFmtValue>;

// Fills the placeholders; a placeholder without an argument, or an argument
// of the wrong kind, is written as it stands instead of failing: a message
// must never make its caller fail.
QString ksFormatList(const QString &format, const KsFmtArgs &args);
QString ksFormatNamed(const QString &format, const KsFmtNamed &named);

template <typename... Args>
QString ksFormat(const QString &format, const Args &...args) {
    return ksFormatList(format, KsFmtArgs{ksFmtValue(args)...});
}
template <typename... Args>
QString ksFormat(const char *format, const Args &...args) {
    return ksFormatList(QString::fromUtf8(format), KsFmtArgs{ksFmtValue(args)...});
}
