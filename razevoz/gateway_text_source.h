// A byte source over fixed chunks of the two streams, in place of the
// probe's sockets: what the tests and fuzz targets feed the readers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "gateway.h"

struct razevoz_text_source : razevoz_source {
    std::deque<std::string> command, async;  // each entry is one receive's worth at most
    std::string sent;

    bool wait(bool &c, bool &a) override {
        c = !command.empty();
        a = !async.empty();
        return c || a;
    }
    long receive(bool from_async, char *buffer, size_t size) override {
        std::deque<std::string> &q = from_async ? async : command;
        if (q.empty()) return -1;
        std::string &front = q.front();
        size_t n = std::min(size, front.size());
        std::memcpy(buffer, front.data(), n);
        front.erase(0, n);
        if (front.empty()) q.pop_front();
        return long(n);
    }
    int peek() override { return command.empty() ? -1 : (unsigned char)command.front()[0]; }
    // Bytes of one stream in receives of chunk bytes at most.
    void feed(bool to_async, const uint8_t *data, size_t size, size_t chunk) {
        for (size_t i = 0; i < size; i += chunk)
            (to_async ? async : command)
                .emplace_back(reinterpret_cast<const char *>(data + i), std::min(chunk, size - i));
    }
    // A connection that reads from this source.
    void attach(razevoz_connection &c) {
        c.source = this;
        c.connected = true;
    }
    bool send(bool, const void *data, size_t size) override {
        sent.append(static_cast<const char *>(data), size);
        return true;
    }
};
