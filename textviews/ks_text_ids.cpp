// Dense ids for texts and the code points of a text, as the sequence
// matcher compares them.
#include "textviews/ks_sequence_matcher.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace {

// The static is set on the first call and then kept, so hashes agree with each other for the life
// of the process but differ from run to run. They must not be stored or compared across processes.
std::uint64_t hashSeed() {
    static const std::uint64_t seed = QRandomGenerator::system()->generate64();
    return seed;
}

// Each step can be undone (a shift-xor, or a multiply by an odd number), so different inputs stay
// different. High bits are folded into the low ones, which matters because the tables pick a slot
// from the low bits alone.
std::uint64_t finalMix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

// Sixteen bytes a step in two lanes, the last step over the final bytes
// (overlapping the one before): most lines and words are short, and the
// general string hash costs more than the whole rest of interning them.
std::uint64_t ksTextHash(QStringView text) {
    const char *p = reinterpret_cast<const char *>(text.utf16());
    const std::size_t n = std::size_t(text.size()) * sizeof(char16_t);
    constexpr std::uint64_t k1 = 0x87c37b91114253d5ULL;
    constexpr std::uint64_t k2 = 0x4cf5ad432745937fULL;
    // The length goes in first because short texts can load the same words: on a little-endian
    // machine "a" and "a" followed by a null character both give 0x61 in lo and hi.
    std::uint64_t h1 = hashSeed() ^ (n * 0x9e3779b97f4a7c15ULL);
    std::uint64_t h2 = h1 ^ k2;
    auto load = [p](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, p + at, 8);
        return w;
    };
    if (n >= 16) {
        // The strict bound leaves the last 16 bytes to the step below. For n = 40 the loop takes
        // offsets 0 and 16, then the last step reads from 24, with bytes 24 to 31 read twice.
        for (std::size_t k = 0; k + 16 < n; k += 16) {
            h1 = (h1 ^ load(k)) * k1;
            h2 = (h2 ^ load(k + 8)) * k2;
        }
        h1 = (h1 ^ load(n - 16)) * k1;
        h2 = (h2 ^ load(n - 8)) * k2;
    } else if (n >= 8) {
        h1 = (h1 ^ load(0)) * k1;
        h2 = (h2 ^ load(n - 8)) * k2;
    } else if (n > 0) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        // n is even, so this branch sees 2, 4 or 6 bytes; for 6, lo takes bytes 0 to 3 and hi
        // bytes 2 to 5. An empty text reads nothing through p.
        std::memcpy(&lo, p, n >= 4 ? 4 : 2);
        std::memcpy(&hi, p + n - (n >= 4 ? 4 : 2), n >= 4 ? 4 : 2);
        h1 = (h1 ^ (std::uint64_t(lo) | std::uint64_t(hi) << 32)) * k1;
    }
    return finalMix(h1 ^ ((h2 << 29) | (h2 >> 35)));
}

void KsTextViewIds::reserve(std::size_t n) {
    m_texts.reserve(n);
    m_hashes.reserve(n);
    // Capacities stay powers of two because probing masks with capacity - 1. For n = 100 the loop
    // stops at 256, and a table already that large is left alone.
    std::size_t capacity = 16;
    while (capacity < n * 2)
        capacity *= 2;
    if (capacity > m_slots.size())
        rehash(capacity);
}

void KsTextViewIds::clear() {
    m_texts.clear();
    m_hashes.clear();
    std::fill(m_slots.begin(), m_slots.end(), Slot{0, -1});
}

void KsTextViewIds::rehash(std::size_t capacity) {
    // Ids are placed again from the stored hashes without touching the texts, and need no
    // comparison since they are distinct. The capacity must exceed the number of texts, or the
    // probe below would not end.
    m_slots.assign(capacity, Slot{0, -1});
    const std::size_t mask = capacity - 1;
    for (std::size_t id = 0; id < m_texts.size(); ++id) {
        std::size_t pos = m_hashes[id] & mask;
        while (m_slots[pos].id >= 0)
            pos = (pos + 1) & mask;
        m_slots[pos] = {std::uint32_t(m_hashes[id] >> 32), int(id)};
    }
}

int KsTextViewIds::id(QStringView text) {
    // Growing before the probe keeps at least half the slots free, so the loop meets an empty one;
    // it also gives an empty table its first 16 slots before the mask is taken. With 16 slots, 8
    // texts fit and the next call doubles the table.
    if ((m_texts.size() + 1) * 2 > m_slots.size())
        rehash(std::max<std::size_t>(16, m_slots.size() * 2));
    const std::uint64_t hash = ksTextHash(text);
    const std::uint32_t check = std::uint32_t(hash >> 32);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t pos = hash & mask;
    for (;; pos = (pos + 1) & mask) {
        const Slot slot = m_slots[pos];
        if (slot.id < 0)
            break;
        // The slot's check is the hash's upper half, so most mismatches are settled without
        // following the id to its text.
        if (slot.check != check)
            continue;
        const QStringView known = m_texts[slot.id];
        // Equal sizes make the memcmp length valid for both, and empty texts skip it because their
        // pointers may be null.
        if (known.size() == text.size() &&
            (text.isEmpty() ||
             std::memcmp(known.utf16(), text.utf16(), std::size_t(text.size()) * sizeof(char16_t)) == 0))
            return slot.id;
    }
    const int next = int(m_texts.size());
    m_slots[pos] = {check, next};
    m_texts.push_back(text);
    m_hashes.push_back(hash);
    return next;
}

// A flat table: many thousand lines are interned per comparison, and the
// general-purpose hash's nodes cost more than the hashing itself.
void KsTextIds::reserve(qsizetype n) {
    m_texts.reserve(n);
    m_hashes.reserve(n);
    std::size_t capacity = 16;
    while (capacity < std::size_t(n) * 2)
        capacity *= 2;
    if (capacity > m_slots.size())
        rehash(capacity);
}

void KsTextIds::rehash(std::size_t capacity) {
    m_slots.assign(capacity, -1);
    const std::size_t mask = capacity - 1;
    for (std::size_t id = 0; id < m_texts.size(); ++id) {
        std::size_t pos = m_hashes[id] & mask;
        while (m_slots[pos] >= 0)
            pos = (pos + 1) & mask;
        m_slots[pos] = int(id);
    }
}

int KsTextIds::id(const QString &text) {
    if ((m_texts.size() + 1) * 2 > m_slots.size())
        rehash(std::max<std::size_t>(16, m_slots.size() * 2));
    const std::size_t hash = ksTextHash(text);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t pos = hash & mask;
    // The full hash is compared first, so strings are compared only when their hashes agree.
    for (int slot; (slot = m_slots[pos]) >= 0; pos = (pos + 1) & mask)
        if (m_hashes[slot] == hash && m_texts[slot] == text)
            return slot;
    const int next = int(m_texts.size());
    m_slots[pos] = next;
    m_texts.push_back(text);
    m_hashes.push_back(hash);
    return next;
}

// Repeated texts get the same id: on a new table x, y, x gives 0, 1, 0.
std::vector<int> KsTextIds::ids(const QStringList &texts) {
    std::vector<int> out;
    out.reserve(texts.size());
    for (const QString &text : texts)
        out.push_back(id(text));
    return out;
}

std::vector<char32_t> ksCodePoints(const QString &text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t unit = text[k].unicode();
        // An unpaired surrogate falls to the else branch and is kept as its own value. Indexes
        // into the result count code points, so after a pair they no longer match indexes into the
        // text.
        if (QChar::isHighSurrogate(unit) && k + 1 < n && QChar::isLowSurrogate(text[k + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(unit, text[k + 1].unicode()));
            ++k;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}
