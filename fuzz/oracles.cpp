/*
 * Recomputes, from the entry list ListEntries returns, what the annotation library should answer,
 * and CHECKs the library's real answers against it. CheckTrackingWalk drives a drawing walk over
 * the given positions and carries the last call's bits and cover from one position to the next.
 * CheckTextReads models the text-track cache, which is rebuilt for each new anchor. CheckEvent
 * matches recorded callback notes against the deliveries a click or move should make. ExpectedFind
 * predicts an ANFindAnno result and record. Each oracle reads the list before calling the library,
 * and SetContext labels the failures that follow.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "anno/toolkit.h"
#include "support/track_model.h"

namespace annofuzz {

namespace {

constexpr ANPos kEnd{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};  // nextChange's anchor past the end

// Half-open test: p counts from start up to, but not including, end, so a record ending exactly at
// p does not cover it.
bool Covers(const ANAnnoRecord &r, const ANPos &p) {
    return Cmp(r.start, p) <= 0 && Cmp(p, r.end) < 0;
}

// The style output a style word gives: palette colours for a direct word, the
// document's style and then the global one for a style number.
struct Style {
    uint32_t color1Set = 0, color2Set = 0, attrSet = 0, color1 = 0, color2 = 0, attr1 = 0,
             attr2 = 0;
};

// A direct word (number bit clear) takes color1 from bits 4 to 7 and color2 from bits 0 to 3, and
// never sets attributes. For example, word 0x21 gives both flags set, color1 kPalette[2] and
// color2 kPalette[1]. A numbered word looks its low 16 bits up through ANGetHiliteStyle, and a
// miss gives an all-zero Style.
Style StyleFor(DAHandle doc, uint32_t word) {
    static constexpr uint32_t kPalette[16] = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
        0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    if ((word & ANSTYLEWORD_NUMBER) == 0)
        return {(word & ANSTYLEWORD_NOCOLOR1) == 0, (word & ANSTYLEWORD_NOCOLOR2) == 0, 0,
                kPalette[(word >> 4) & 0xF], kPalette[word & 0xF]};
    ANHiliteStyle f{};
    if (CALL(ANGetHiliteStyle(doc, word & 0xFFFF, &f)) != 1) return {};
    const auto h = [&](uint32_t b) { return (f.flags & b) != 0 ? 1u : 0u; };
    return Style{h(ANSTYLE_COLOR1), h(ANSTYLE_COLOR2), h(ANSTYLE_ATTR), f.color1,
                 f.color2,          f.attr1,           f.attr2};
}

}  // namespace

// The positions are expected in ascending order, as ANTrackAnno requires. markLeft is the
// markActive value the caller holds before the walk starts.
void CheckTrackingWalk(DAHandle doc, const ANPos &start, const std::vector<ANPos> &positions,
                       uint32_t markLeft) {
    const std::vector<Entry> list = ListEntries(doc);
    const SlotIndex at(list);
    const bool bound = antk::annoSlot(doc) != nullptr;
    ANTrackInfo track;
    // The fill pattern makes any field the library leaves unwritten differ from the values the
    // checks expect, and `untouched` allows a byte-for-byte comparison.
    std::memset(&track, 0x5A, sizeof track);
    track.markActive = markLeft;
    const ANTrackInfo untouched = track;
    const uint32_t started = CALL(ANStartAnnoTrack(doc, &start, &track));
    SetContext("tracking walk from " + Text(start));
    // With no state, or no entries, the start must report ANTRACK_NONE. Only a document with no
    // state must leave the record unchanged, since a start with state but no entries clears some
    // fields. Every later call must then report no bits.
    if (!bound || list.empty()) {
        CHECK(started == ANTRACK_NONE, "state " + N(started));
        // Every byte: a record without state must not be written at all.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        if (!bound) CHECK(std::memcmp(&track, &untouched, sizeof track) == 0, "record written");
        for (const ANPos &p : positions) {
            const uint32_t bits = CALL(ANTrackAnno(doc, &p, &track));
            CHECK(bits == 0, "bits " + N(bits) + " at " + Text(p) + " without annotations");
        }
        return;
    }
    // The start: the first entry not wholly before it becomes the cursor.
    CHECK(track.rangeActive == 0 && track.markActive == markLeft && track.hiliteEntry == AN_NONE &&
              track.color1Set + track.color2Set + track.attrSet == 0,
          "start's flags, hiliteEntry " + N(track.hiliteEntry));
    // An entry whose end equals start still qualifies. For example, an entry ending at (1,3) with
    // start (1,3) becomes the cursor, and nextChange is start itself because the entry began
    // earlier.
    const auto first = std::find_if(list.begin(), list.end(), [&](const Entry &e) {
        return Cmp(e.record.start, start) > 0 || Cmp(e.record.end, start) >= 0;
    });
    if (first == list.end()) {
        CHECK(started == ANTRACK_NOMORE && track.cursor == AN_NONE &&
                  SameAnchor(track.nextChange, kEnd),
              "state " + N(started) + " cursor " + N(track.cursor) + ", everything ends before");
    } else {
        const ANPos &expected = Cmp(first->record.start, start) < 0 ? start : first->record.start;
        CHECK(started == ANTRACK_ACTIVE && track.cursor == first->slot &&
                  Cmp(track.nextChange, expected) == 0,
              "state " + N(started) + " cursor " + N(track.cursor) + " nextChange " +
                  Text(track.nextChange));
    }
    // The range, mark and highlight bits the last full call (or the start) leaves to be
    // reported once more, and what covered its position (nothing, before the first change).
    uint32_t carried = markLeft != 0 ? ANTRACK_BIT_CUTMARK : 0;
    // lastCover starts empty, so positions before the first change point must be covered by
    // nothing.
    std::vector<uint16_t> lastCover;
    for (const ANPos &p : positions) {
        SetContext("tracking walk from " + Text(start) + ", at " + Text(p));
        std::vector<uint16_t> cover;
        for (const Entry &e : list)
            if (Covers(e.record, p)) cover.push_back(e.slot);
        const ANTrackInfo before = track;
        // A position before nextChange must be a no-op. At or past it, the library recomputes
        // everything.
        const bool full = Cmp(p, before.nextChange) >= 0;
        const uint32_t bits = CALL(ANTrackAnno(doc, &p, &track));
        if (!full) {
            CHECK(  // every byte: between change points the record is not written
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                bits == 0 && std::memcmp(&before, &track, sizeof track) == 0 && cover == lastCover,
                "bits " + N(bits) + ", record or cover changed before nextChange");
            continue;
        }
        // list.size() stands for no cursor. `at` maps a slot to its list index, and a negative
        // index means no entry.
        size_t cursorAt = list.size();
        if (before.cursor != AN_NONE) {
            CHECK(at[before.cursor] >= 0, "cursor " + N(before.cursor) + " names no entry");
            cursorAt = static_cast<size_t>(at[before.cursor]);
        }
        // When a range is carried in and a cursor exists, ReadCover gets the cursor entry's
        // userData. Otherwise it gets what the record held. Its result is compared field by field
        // below.
        const bool rangeOn = (carried & ANTRACK_BIT_RANGE) != 0 && cursorAt < list.size();
        const uint64_t userData = rangeOn ? list[cursorAt].record.userData : before.userData;
        const annotest::CoverReading<Entry> r =
            annotest::ReadCover(annotest::CoverReading<Entry>{carried, userData, before.value,
                                                              before.textBuffer, before.textLength},
                                cover, list, at);
        const uint16_t hiliteSlot = r.hilite == nullptr ? AN_NONE : r.hilite->slot;
        CHECK(bits == r.bits && track.rangeActive == (r.range ? 1u : 0u) &&
                  track.markActive == (r.mark ? 1u : 0u) && track.value == r.value &&
                  track.textBuffer == r.text && track.textLength == r.textLength &&
                  track.userData == r.userData && track.hiliteEntry == hiliteSlot,
              "bits " + N(bits) + ", expected " + N(r.bits) + "; or a field of the record");
        // The colours and attributes are compared only where their flag is set, so stale values
        // behind a cleared flag are accepted.
        const Style s = r.hilite == nullptr ? Style{} : StyleFor(doc, r.hilite->record.style);
        CHECK(track.color1Set == s.color1Set && track.color2Set == s.color2Set &&
                  track.attrSet == s.attrSet && (!s.color1Set || track.color1 == s.color1) &&
                  (!s.color2Set || track.color2 == s.color2) &&
                  (!s.attrSet || (track.attr1 == s.attr1 && track.attr2 == s.attr2)),
              "style flags or colours of the highlight in force");
        // The cursor stays while its entry runs on past p; otherwise it moves on to
        // the next entry not wholly before p.
        if (cursorAt == list.size() || Cmp(list[cursorAt].record.end, p) <= 0) {
            // Advancing starts at index 0 when there was no cursor, otherwise just past the old
            // cursor. It skips entries that began at or before p and ended before p. For example,
            // with A[0,2), B[1,3), cursor A and p=2, A ends at p, so the cursor moves to B, which
            // still runs past 2.
            size_t i = before.cursor == AN_NONE ? 0 : cursorAt + 1;
            while (i < list.size() && Cmp(list[i].record.start, p) <= 0 &&
                   Cmp(list[i].record.end, p) < 0)
                ++i;
            cursorAt = i;
        }
        const uint16_t cursorSlot = cursorAt == list.size() ? AN_NONE : list[cursorAt].slot;
        CHECK(track.cursor == cursorSlot, "cursor " + N(track.cursor) + ", not " + N(cursorSlot));
        // nextChange: the nearest start or end after p, or p when the cursor ends there.
        const ANPos *nearest = nullptr;
        for (const Entry &e : list)
            for (const ANPos *q : {&e.record.start, &e.record.end})
                if (Cmp(*q, p) > 0 && (nearest == nullptr || Cmp(*q, *nearest) < 0)) nearest = q;
        // The past-the-end value keeps the previous nextChange's kind and textIndex. Because Same
        // compares the whole position, the library must change only itemId and subItemId.
        const ANPos pastEnd{kEnd.itemId, kEnd.subItemId, before.nextChange.kind,
                            before.nextChange.textIndex};
        const bool endsAtP = cursorAt < list.size() && Cmp(list[cursorAt].record.start, p) <= 0 &&
                             Cmp(list[cursorAt].record.end, p) == 0;
        // There are three cases. With no cursor, nothing may lie ahead. A cursor entry ending
        // exactly at p pins nextChange to p. Otherwise nextChange is the nearest start or end
        // after p.
        CHECK(cursorAt == list.size() ? nearest == nullptr && Same(track.nextChange, pastEnd)
              : endsAtP               ? Cmp(track.nextChange, p) == 0
                                      : nearest != nullptr && Cmp(track.nextChange, *nearest) == 0,
              "nextChange " + Text(track.nextChange) + " with cursor " + N(cursorSlot));
        // Only these three bits are carried to the next full call. The point, value and text bits
        // are reported once.
        carried = (r.range ? ANTRACK_BIT_RANGE : 0) | (r.mark ? ANTRACK_BIT_CUTMARK : 0) |
                  (r.hilite != nullptr ? ANTRACK_BIT_HILITE : 0);
        lastCover = cover;
    }
    CHECK(CALL(ANEndAnnoTrack(doc, &track)) == 0, "ending a walk");
}

// With faulty set, a start that fails, or a read returning anything but 5, 6 or AN_ERR_NOTFOUND,
// ends the check early instead of failing it.
void CheckTextReads(DAHandle doc, const std::vector<ANPos> &positions, bool faulty) {
    const std::vector<Entry> list = ListEntries(doc);
    const bool bound = antk::annoSlot(doc) != nullptr;
    ANAnnoTextTrack track;
    // The fill pattern shows whether the start really sets segs and both positions.
    std::memset(&track, 0x77, sizeof track);
    const uint32_t started = CALL(ANStartAnnoTextTrack(doc, &track));
    if (faulty && started != 0) return;
    CHECK(started == 0, "starting a text track: " + N(started));
    const ANPos zero{0, 0, 0, 0};
    auto range = [&](const ANPos &from, const ANPos &to) {
        return Same(track.firstPos, from) && Same(track.lastPos, to);
    };
    // The cache answers only for its own plain anchor: text at (i, 0xFFFFFFFF) and
    // at (i, 0) sorts as one but is not the same text.
    auto inCache = [](const ANPos &p, const ANAnnoTextTrack &t) {
        return SameAnchor(p, t.firstPos) && Cmp(p, t.firstPos) >= 0 && Cmp(p, t.lastPos) <= 0;
    };
    CHECK(track.segs != nullptr && range(zero, zero), "a started text track");
    // The cache as the table gave it at its last rebuild: per segment its kind (5 or 6)
    // and text; a rebuild for p gathers the text entries of the run of entries at p's
    // plain anchor, in list order.
    std::vector<std::pair<uint32_t, std::u16string>> cache;
    // A placeholder counts as one unit, and a text counts as its length.
    auto units = [](const auto &seg) -> uint32_t { return seg.first == 6 ? 1 : seg.second.size(); };
    for (const ANPos &p : positions) {
        SetContext("annotation text at " + Text(p));
        const ANAnnoTextTrack before = track;
        // 0xABCD marks the unit as unwritten. Results that deliver no unit must leave it.
        uint16_t unit = 0xABCD;
        const uint32_t rc = CALL(ANGetAnnoText(doc, &track, &p, &unit));
        if (faulty && rc != 5 && rc != 6 && rc != AN_ERR_NOTFOUND) break;  // a failure's code
        // A read inside the cached range must not move the range, and it answers from the segments
        // modelled at the last rebuild.
        if (inCache(p, before)) {
            CHECK(range(before.firstPos, before.lastPos),
                  "the cached range moved on a cached read");
        } else if (!bound) {
            CHECK(rc == AN_ERR_NOSTATE && unit == 0xABCD, "result " + N(rc) + " without state");
            continue;
        } else {
            cache.clear();
            // This assumes entries sharing an anchor sit together in the list. For example, text
            // "ab" followed by a placeholder gives {5,"ab"},{6,""}, a total of 3, and a range of
            // textIndex 0 to 2.
            auto e = std::find_if(list.begin(), list.end(),
                                  [&](const Entry &x) { return SameAnchor(x.record.start, p); });
            for (; e != list.end() && SameAnchor(e->record.start, p); ++e) {
                if (e->type == AN_TYPE_TEXT) cache.push_back({5, e->text});
                if (e->type == AN_TYPE_PLACEHOLDER) cache.push_back({6, u""});
            }
            uint32_t total = 0;
            for (const auto &seg : cache) total += units(seg);
            CHECK(cache.empty() ? range(zero, zero)
                                : range({p.itemId, p.subItemId, ANPOS_ANNOTEXT, 0},
                                        {p.itemId, p.subItemId, ANPOS_ANNOTEXT, total - 1}),
                  "cached range " + Text(track.firstPos) + " to " + Text(track.lastPos));
        }
        uint32_t expected = AN_ERR_NOTFOUND;
        uint16_t expectedUnit = 0xABCD;
        uint64_t sum = 0;  // the units of the segments before
        for (const auto &seg : cache) {
            // When p lies outside the range just set, the expected result stays AN_ERR_NOTFOUND
            // with the unit untouched.
            if (!inCache(p, track)) break;
            // With the cache above and textIndex 2, "ab" ends at sum 2, which is not past 2. The
            // placeholder brings the total to 3, so the read expects 6 and unit 0.
            if (sum + units(seg) > p.textIndex) {
                expected = seg.first;
                expectedUnit = expected == 6 ? 0 : seg.second[p.textIndex - sum];
                break;
            }
            sum += units(seg);
        }
        CHECK(rc == expected && unit == expectedUnit,
              "result " + N(rc) + " unit " + N(unit) + ", expected " + N(expected));
    }
    CHECK(CALL(ANEndAnnoTextTrack(doc, &track)) == 0, "ending a text track");
    // Ending must free the cache and zero the whole record.
    CHECK(track.segs == nullptr && range(zero, zero), "an ended text track is all zero");
}

// Builds the expected deliveries in order and compares them with the notes. hoverEntry and
// hoverPos describe the previous move. An empty table, or an entry naming no slot, expects
// nothing.
void CheckEvent(const std::vector<Entry> &list, uint32_t event, uint16_t entry, const ANPos &pos,
                uint16_t hoverEntry, const ANPos &hoverPos, bool callback,
                const std::vector<Note> &notes, uint32_t result) {
    std::vector<std::pair<uint32_t, const Entry *>> expected;  // event code and entry
    const SlotIndex at(list);
    const bool live = !list.empty() && (entry == AN_NONE || at[entry] >= 0);
    // Entries from `from` on, up to the first starting after `p`, that contain `p`
    // (and, for crossings, not `other`).
    auto walk = [&](uint16_t from, const ANPos &p, const ANPos *other, uint32_t code) {
        // The walk starts at the list index of `from` and stops at the first entry starting after
        // p. Entries that also cover `other` are passed over, so a move within one entry gives
        // neither leave nor enter.
        for (size_t i = static_cast<size_t>(at[from]); i < list.size(); ++i) {
            const ANAnnoRecord &r = list[i].record;
            if (Cmp(p, r.start) < 0) break;
            if (Covers(r, p) && (other == nullptr || !Covers(r, *other)))
                expected.push_back({code, &list[i]});
        }
    };
    const bool click =
        event == ANEVENT_CLICK1 || event == ANEVENT_CLICK2 || event == ANEVENT_CLICK3;
    if (live && click && entry != AN_NONE) walk(entry, pos, nullptr, event);
    // For a move, leaves for entries at the old hover position come first, and enters for the new
    // position follow.
    if (live && event == ANEVENT_MOVE) {
        if (hoverEntry != AN_NONE) {
            CHECK(at[hoverEntry] >= 0, "hover entry " + N(hoverEntry) + " is no entry");
            walk(hoverEntry, hoverPos, &pos, ANEVENT_LEAVE);
        }
        if (entry != AN_NONE) walk(entry, pos, &hoverPos, ANEVENT_ENTER);
    }
    // Without a callback, nothing is delivered and the result must be 0.
    if (!callback) {
        CHECK(notes.empty() && result == 0, "delivered without a callback");
        return;
    }
    CHECK(notes.size() == expected.size(),
          N(notes.size()) + " deliveries of " + N(expected.size()));
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note &n = notes[i];
        const auto [code, e] = expected[i];
        // A delivery happens either way, and detail only says whether eventMask has the event's
        // bit. For example, with mask 0x05, enter (0x04) gives 1 and leave (0x08) gives 0.
        const uint16_t wanted = (e->record.eventMask & code) != 0 ? 1 : 0;
        CHECK(n.code == ANNOTIFY_EVENT && n.detail == wanted && n.event.size == ANEVENTREC_SIZE &&
                  n.event.event == code && n.event.tag == e->record.tag &&
                  n.event.userData == e->record.userData,
              "delivery " + N(i) + " (event " + N(n.event.event) + ") should go to slot " +
                  N(e->slot) + " with event " + N(code));
    }
    // The result is the last note's return value, or 0 when none was delivered.
    const uint32_t last = notes.empty() ? 0 : notes.back().returned;
    CHECK(result == last, "result " + N(result) + ", the last callback said " + N(last));
}

// Returns the code ANFindAnno should give and fills *out as it should. *startKnown turns false
// when the anchor's text units could not be counted. The scans take the list in document order.
uint32_t ExpectedFind(DAHandle doc, uint16_t flags, const ANFindRecord &find, ANFindRecord *out,
                      bool *startKnown) {
    const std::vector<Entry> list = ListEntries(doc);
    *startKnown = true;
    // The size is checked before the table, so a wrong size on an empty table still gives
    // AN_ERR_BADARG.
    if (find.size != ANFINDRECORD_SIZE) return AN_ERR_BADARG;
    if (list.empty()) return AN_ERR_NOTFOUND;
    const uint32_t kind = find.mode & ANFIND_KINDMASK;
    const ANPos &key = find.key;
    const bool lenient = find.tag == 0 || (find.tag & 0x80000000u) != 0;
    const long n = static_cast<long>(list.size());
    auto rec = [&](long i) -> const ANAnnoRecord & { return list[i].record; };
    // Where the scan starts and which way it goes; the first entry met from there that
    // passes the tag test (and for ANFIND_AT covers the key) is the one found.
    long i = 0, step = 1;
    switch (kind) {
        case ANFIND_FIRST:
        case ANFIND_AT:
            break;
        case ANFIND_LAST:
            i = n - 1, step = -1;
            break;
        case ANFIND_BEFORE:
            // Scans backward for the last entry ending at or before key that the rejection test
            // does not pass over. When none qualifies, i ends at -1 and nothing is found.
            for (i = n - 1, step = -1; i >= 0; --i) {
                const ANPos &end = rec(i).end;
                const bool rejected = lenient
                                          ? end.kind == key.itemId && end.textIndex == key.subItemId
                                          : end.kind != 0xFFFFFFFFu && end.subItemId == 0xFFFFFFFFu;
                if (Cmp(end, key) <= 0 && !rejected) break;
            }
            break;
        case ANFIND_AFTER:
            // Skips entries that start at or before key. With ANFIND_AFTER_PREVIOUS, it also skips
            // those starting at or before the previous foundEnd. Outside lenient mode, it also
            // skips entries whose end is on an item itself.
            while (i < n && (Cmp(rec(i).start, key) <= 0 ||
                             ((flags & ANFIND_AFTER_PREVIOUS) != 0 &&
                              Cmp(rec(i).start, find.foundEnd) <= 0) ||
                             (!lenient && rec(i).end.subItemId == 0xFFFFFFFFu))) {
                ++i;
            }
            break;
        case ANFIND_FROM:
            while (i < n && Cmp(rec(i).start, key) < 0) ++i;
            break;
        default:
            return AN_ERR_NOTFOUND;
    }
    const Entry *found = nullptr;
    // ANFIND_MASK wins over ANFIND_EQUAL, and with neither set no entry passes. For example, with
    // find tag 0x3 and entry tag 0x7, MASK passes and EQUAL fails. ANFIND_AT stops at the first
    // entry starting after key.
    for (; i >= 0 && i < n && found == nullptr; i += step) {
        if (kind == ANFIND_AT && Cmp(rec(i).start, key) > 0) break;
        const uint32_t tag = rec(i).tag;
        const bool passes = (find.mode & ANFIND_MASK) != 0    ? (tag & find.tag) == find.tag
                            : (find.mode & ANFIND_EQUAL) != 0 ? tag == find.tag
                                                              : false;
        if (passes && (kind != ANFIND_AT || Covers(rec(i), key))) found = &list[i];
    }
    if (found == nullptr) return AN_ERR_NOTFOUND;
    *out = find;
    const ANAnnoRecord &r = found->record;
    out->foundTag = r.tag, out->foundUserData = r.userData, out->foundStart = r.start;
    const bool text = found->type == AN_TYPE_TEXT || found->type == AN_TYPE_PLACEHOLDER;
    // Text and placeholder entries report their extent as the single position start.
    out->foundEnd = text ? r.start : r.end;
    if (!text) return 0;
    const uint32_t units = found->type == AN_TYPE_TEXT ? r.textLength : 1;
    // An anchor inside annotation text moves the start back by the entry's units. For example,
    // textIndex 5 with a 3-unit text gives 2.
    if (r.start.kind == ANPOS_ANNOTEXT) {
        out->foundStart.textIndex = r.start.textIndex - units;
        return 0;
    }
    // The units at the anchor, as stepping counts them.
    ANPos p{r.start.itemId, r.start.subItemId, ANPOS_ANNOTEXT, 0};
    uint32_t steps = 0;
    for (ANPos next{};; p = next) {
        next = {};
        if (CALL(ANNextPos(doc, &p, &next)) != 0 || ++steps > 100000) {
            *startKnown = false;
            break;
        }
        if (next.kind != ANPOS_ANNOTEXT) break;
    }
    out->foundStart = ANPos{r.start.itemId, r.start.subItemId, ANPOS_ANNOTEXT, steps - units};
    return 0;
}

}  // namespace annofuzz
