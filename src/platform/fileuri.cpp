/*
 * Strips a file URI from the left, scheme then optional host, cuts its tail and percent-decodes
 * what is left, giving std::nullopt at the first mismatch.
 */
#include "fileuri.h"

std::optional<QByteArray> localFileUriPath(QByteArrayView uri)
{
    constexpr QByteArrayView scheme("file:");
    if (uri.size() < scheme.size() || uri.first(scheme.size()).toByteArray().toLower() != scheme)
        return std::nullopt;
    QByteArrayView rest = uri.sliced(scheme.size());
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0)
            return std::nullopt;
        const QByteArray host = rest.first(slash).toByteArray().toLower();
        if (!host.isEmpty() && host != "localhost")
            return std::nullopt;
        rest = rest.sliced(slash);
    }
    if (!rest.startsWith('/'))
        return std::nullopt;
    // Cut before decoding, so that an escaped mark stays in the name: "/a%3Fb?x" becomes "/a%3Fb",
    // then "/a?b".
    for (const char end : {'?', '#'}) {
        const qsizetype at = rest.indexOf(end);
        if (at >= 0)
            rest = rest.first(at);
    }
    const QByteArray path = QByteArray::fromPercentEncoding(rest.toByteArray());
    // "%00" decodes to a NUL, which would end the name early in a C call.
    if (path.contains('\0'))
        return std::nullopt;
    return path;
}
