/*
 * Supplies object identity and lifetime tracking: observer blocks that turn null when their object
 * dies, and UUIDs drawn from one repeatable process-wide sequence. A new Serializable draws its
 * UUID from the generator, while setUuid first reserves the given value so that later draws skip
 * it. The generator state and the reserved set share one mutex. The shutdown flag is a plain bool
 * outside that lock.
 */
#include "kyn/Object.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace kyn {

void detail::touchParts(Object& object) { ++object.partsRevision_; }

// Observers share the block, not the object, so nulling its content tells them all at once, and
// the block itself lives on as long as one of them holds it.
Referenced::~Referenced()
{
    if (observers_)
        *observers_ = nullptr;
}

std::shared_ptr<const Referenced*> Referenced::getObserverBlock() const
{
    // The block is made on first request, so an object that is never observed allocates none.
    if (!observers_)
        observers_ = std::make_shared<const Referenced*>(this);
    return observers_;
}

std::string Uuid::str() const
{
    // 32 hex digits, 4 dashes and the terminating zero make 37.
    char text[37];
    const auto& b = bytes_;
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

namespace {
// splitmix64: a small generator whose whole state is one word, so runs repeat exactly.
std::uint64_t next(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
bool shutDown = false;

// The process-wide sequence and the UUIDs set on objects, which it skips.
struct UuidPool {
    std::mutex mutex;
    std::uint64_t state = 0x6b796e2d75756964ULL;
    std::set<std::array<std::uint8_t, 16>> reserved;
};
UuidPool& pool()
{
    static UuidPool instance;
    return instance;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Uuid> Uuid::fromString(const std::string& text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t b = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // The digit groups have even lengths, so a pair never straddles a dash, and with 36
        // characters i + 1 stays at or below 35.
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[b++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return Uuid(bytes);
}

void reserveUuid(const Uuid& uuid)
{
    // Affects later draws only; a UUID already generated is not withdrawn.
    std::lock_guard lock(pool().mutex);
    pool().reserved.insert(uuid.bytes());
}

Uuid UuidGenerator::generate()
{
    UuidPool& p = pool();
    // Held across both draws, so threads cannot split a pair of words between them.
    std::lock_guard lock(p.mutex);
    for (;;) {
        std::array<std::uint8_t, 16> bytes{};
        std::uint64_t hi = next(p.state), lo = next(p.state);
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
        }
        // Marks the value as a version 4 UUID with the standard variant: 0xab in byte 6 becomes
        // 0x4b, and 0xff in byte 8 becomes 0xbf.
        bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
        bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
        if (!p.reserved.contains(bytes))
            return Uuid(bytes);
    }
}

UuidGenerator& UuidGenerator::shared()
{
    static UuidGenerator generator;
    return generator;
}

void init() { shutDown = false; }
void shutdown() { shutDown = true; }
bool isShutdown() { return shutDown; }

}  // namespace kyn

namespace kynStream {
Serializable::Serializable() : uuid_(kyn::UuidGenerator::shared().generate()) {}

void Serializable::setUuid(const kyn::Uuid& uuid)
{
    kyn::reserveUuid(uuid);
    uuid_ = uuid;
}
}  // namespace kynStream
