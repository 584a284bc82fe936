/*
 * Collects received text in one buffer and cuts it into packets, whatever the read boundaries
 * were. feed() alternates between looking for the start string and looking for the stop string,
 * with inPacket_ telling which. With "<" and ">", the reads "x<1" and "2>" give the packet "12".
 */
#include "packet_splitter.h"

#include "serial_port.h"

namespace korva {

PacketSplitter::PacketSplitter(QObject* parent) : QObject(parent) {}

void PacketSplitter::setComPort(SerialPort* port) {
    // Without this the former port would go on feeding the same buffer.
    if (connection_) disconnect(connection_);
    port_ = port;
    reset();
    if (port) connection_ = connect(port, &SerialPort::textReceived, this, &PacketSplitter::feed);
}

void PacketSplitter::setStartString(const QString& s) {
    start_ = s;
    reset();
}

void PacketSplitter::setStopString(const QString& s) {
    stop_ = s;
    reset();
}

void PacketSplitter::reset() {
    buffer_.clear();
    inPacket_ = false;
}

void PacketSplitter::drop() {
    // Blanks left between packets (a line feed after the stop string) are no burst.
    if (buffer_.trimmed().isEmpty()) {
        reset();
        return;
    }
    // dropping_ outlives reset(), so a long burst dropped in several pieces is signalled once; a
    // packet closed by its stop string rearms it.
    if (!dropping_) emit dropped(buffer_);
    dropping_ = true;
    reset();
}

void PacketSplitter::feed(const QString& text) {
    const auto now = std::chrono::steady_clock::now();
    // Tested before the new text is appended, so a stale remainder is not joined to it.
    if (quietGap_.count() > 0 && inPacket_ && !buffer_.isEmpty() && now - lastFeed_ > quietGap_) drop();
    lastFeed_ = now;
    buffer_ += text;
    while (!buffer_.isEmpty()) {
        if (!inPacket_) {
            if (!start_.isEmpty()) {
                const qsizetype at = buffer_.indexOf(start_);
                if (at < 0) {
                    // Keep what could be the beginning of a start string split across reads.
                    buffer_ = buffer_.right(start_.size() - 1);
                    return;
                }
                buffer_.remove(0, at + start_.size());
            }
            inPacket_ = true;
        }
        if (stop_.isEmpty()) {
            // The start string may end a read: inPacket_ stays set and the next text is the
            // packet.
            if (buffer_.isEmpty()) return;
            const QString done = buffer_;
            reset();
            emit packet(done);
            return;
        }
        const qsizetype end = buffer_.indexOf(stop_);
        if (end < 0) {
            if (buffer_.size() > maxBuffer_) drop();
            return;
        }
        const QString done = buffer_.left(end);
        // Buffer and flags are settled before the signal, so a slot that calls reset() or feed()
        // finds a consistent state.
        buffer_.remove(0, end + stop_.size());
        inPacket_ = false;
        dropping_ = false;
        emit packet(done);
    }
}

} // namespace korva
