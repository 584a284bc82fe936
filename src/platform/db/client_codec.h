#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <memory>

namespace korva::db {

// Texts in a connection's client encoding. The access layer works in UTF-8; the host's connection may
// use another encoding (LATIN1, WIN1252, ...), whose texts are converted on the way in and out.
// Not thread-safe: used under the connection's lock.
class ClientCodec {
public:
    // Null when there is no converter for that encoding (PostgreSQL's name: "LATIN1", "WIN1252").
    static std::unique_ptr<ClientCodec> forEncoding(const QByteArray& pgName);

    const QByteArray& name() const { return name_; }
    bool isUtf8() const { return utf8_; }
    // Characters the encoding lacks become '?'.
    QByteArray encode(const QString& text);
    QString decode(const QByteArray& bytes);

private:
    QByteArray name_;
    bool utf8_ = true;
    bool cp1252_ = false;
    QStringEncoder encoder_;
    QStringDecoder decoder_;
};

} // namespace korva::db
