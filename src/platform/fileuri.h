#pragma once
// Local file URIs and the file-system bytes of the paths they name, for the
// command line and for playlist entries alike. Pure; thread-safe.
#include <optional>
#include <QByteArray>
#include <QByteArrayView>

// The path of "file:///p", "file://localhost/p" or "file:/p" (the scheme and
// the host in any case) as file-system bytes: percent-decoded, without a
// query or fragment. std::nullopt for anything else (another host, another
// scheme, a path that is not absolute, a NUL in the name).
std::optional<QByteArray> localFileUriPath(QByteArrayView uri);
