#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where IDs stand in a list, looked up once for every record a pass over the table reads: the
// IDs' bytes side by side, and an open-addressed table of a hash and a place for each, so that a
// lookup reads a slot and the ID beside its neighbours. A node-based map took a tenth of a
// summary's pass, and more as the list outgrew the processor's caches.
class IdPlaces
{
public:
    static constexpr size_t None = size_t(-1);

    // IDs are matched as stored, letter case counting; a null ID matches nothing.
    explicit IdPlaces(std::span<const QString> ids)
        : mNext(ids.size(), None)
    {
        size_t capacity = 16;
        while (capacity < 2 * ids.size())
            capacity *= 2;
        mSlots.assign(capacity, Slot{0, Empty});
        mMask = capacity - 1;
        mOffsets.reserve(ids.size() + 1);
        mOffsets.push_back(0);
        // The last place found so far of each ID, by its first place.
        std::vector<size_t> last(ids.size(), None);
        for (size_t i = 0; i < ids.size(); ++i) {
            const QByteArray bytes = ids[i].toUtf8();
            mBytes.append(bytes.constData(), size_t(bytes.size()));
            mOffsets.push_back(uint32_t(mBytes.size()));
            if (ids[i].isNull())
                continue;
            const std::string_view id = key(i);
            const size_t first = find(id);
            if (first == None) {
                add(id, i);
                last[i] = i;
            } else {
                mNext[last[first]] = i;
                last[first] = i;
            }
        }
    }

    // The first place of `id`; None when it is not in the list.
    size_t find(std::string_view id) const
    {
        const uint64_t h = hash(id);
        const auto tag = uint32_t(h >> 32);
        for (size_t s = size_t(h) & mMask;; s = (s + 1) & mMask) {
            const Slot &slot = mSlots[s];
            if (slot.place == Empty)
                return None;
            if (slot.tag == tag && key(slot.place) == id)
                return slot.place;
        }
    }
    // The next place of the same ID after `place`; None after its last.
    size_t next(size_t place) const { return mNext[place]; }

private:
    struct Slot
    {
        uint32_t tag;
        uint32_t place;
    };
    static constexpr uint32_t Empty = UINT32_MAX;

    std::string_view key(size_t place) const
    {
        return std::string_view(mBytes).substr(mOffsets[place],
                                               mOffsets[place + 1] - mOffsets[place]);
    }

    void add(std::string_view id, size_t place)
    {
        const uint64_t h = hash(id);
        size_t s = size_t(h) & mMask;
        while (mSlots[s].place != Empty)
            s = (s + 1) & mMask;
        mSlots[s] = Slot{uint32_t(h >> 32), uint32_t(place)};
    }

    // Eight bytes at a time, each mixed in by a multiplication.
    static uint64_t hash(std::string_view id)
    {
        uint64_t h = 0x9e3779b97f4a7c15ULL ^ id.size();
        size_t at = 0;
        for (; at + 8 <= id.size(); at += 8) {
            uint64_t word;
            std::memcpy(&word, id.data() + at, 8);
            h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
            h ^= h >> 31;
        }
        uint64_t rest = 0;
        if (at < id.size())
            std::memcpy(&rest, id.data() + at, id.size() - at);
        h = (h ^ rest) * 0x94d049bb133111ebULL;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        return h ^ (h >> 32);
    }

    std::string mBytes;
    std::vector<uint32_t> mOffsets;
    std::vector<Slot> mSlots;
    std::vector<size_t> mNext;
    size_t mMask = 0;
};
