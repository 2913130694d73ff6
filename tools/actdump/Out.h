// Buffered output to a file: standard output or an export file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace actdump {

// Buffered output to a file (standard output or an export file): rows are
// written into one buffer, which goes out in large pieces. Writers either
// append, or take room (Room) and write into it directly, then say how much
// they used (Used).
class Out {
public:
    explicit Out(FILE* file) : file_(file), buffer_(new char[kSize]), capacity_(kSize) {}
    ~Out() { Flush(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    // At least `n` bytes of room after what is written; the buffer grows
    // only for a single row larger than it.
    char* Room(size_t n) {
        if (capacity_ - used_ < n) Grow(n);
        return buffer_.get() + used_;
    }
    void Used(size_t n) { used_ += n; }
    void Append(const char* text, size_t n) {
        std::memcpy(Room(n), text, n);
        used_ += n;
    }
    void Put(char c) {
        *Room(1) = c;
        ++used_;
    }
    // The std::string forms, so that the formatting templates write here too.
    void append(const char* text, size_t n) { Append(text, n); }
    Out& operator+=(char c) {
        Put(c);
        return *this;
    }
    Out& operator+=(const char* text) {
        Append(text, std::strlen(text));
        return *this;
    }
    Out& operator+=(const std::string& text) {
        Append(text.data(), text.size());
        return *this;
    }
    // Writes the buffer when it is full enough; false when the file failed.
    bool Maybe() { return used_ < kFlushAt || Flush(); }
    bool Flush() {
        if (used_ && file_ && std::fwrite(buffer_.get(), 1, used_, file_) != used_) failed_ = true;
        used_ = 0;
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    static constexpr size_t kFlushAt = 1 << 18;
    static constexpr size_t kSize = kFlushAt + (1 << 16);
    void Grow(size_t n) {
        size_t capacity = capacity_;
        while (capacity - used_ < n) capacity *= 2;
        std::unique_ptr<char[]> bigger(new char[capacity]);
        std::memcpy(bigger.get(), buffer_.get(), used_);
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    }
    FILE* file_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_;
    size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace actdump
