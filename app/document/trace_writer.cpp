#include "app/document/trace_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "app/document/file_safety.h"
#include "app/document/trellwick_doc.h"
#include "fsm/squad_state_machine.h"
#include "fsm/state.h"
#include "math/float_text.h"
#include "network/unique_id.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/world.h"

namespace {

// Rows gathered before they go to the file: large enough that the system call's own cost is spread over some
// eight hundred ticks of the demo, small enough that a run killed outright loses little (a run stopped by a
// signal, and the window about once a second, write what is gathered).
constexpr std::size_t kBlockSize = 256 * 1024;

// Room for one number's text, with some to spare.
constexpr std::size_t kNumberRoom = 32;

// Shortest text that reads back as the same float: exact, the same on every run, and what std::to_chars
// writes. It may scribble past its end within kNumberRoom, which every caller writes over next.
char* PutFloat(char* at, float value) {
    return PutShortestFloat(at, value);
}

char* PutUnsigned(char* at, std::uint64_t value) {
    return std::to_chars(at, at + kNumberRoom, value).ptr;
}

// The tick and the time, with the comma after each: the time is the tick count times 33 ms, written from
// whole milliseconds so no rounding creeps in.
char* PutTick(char* at, std::uint64_t tick) {
    at = PutUnsigned(at, tick);
    *at++ = ',';
    const std::uint64_t milliseconds = tick * kTickMilliseconds;
    at = PutUnsigned(at, milliseconds / 1000);
    const unsigned fraction = static_cast<unsigned>(milliseconds % 1000);
    *at++ = '.';
    *at++ = static_cast<char>('0' + fraction / 100);
    *at++ = static_cast<char>('0' + fraction / 10 % 10);
    *at++ = static_cast<char>('0' + fraction % 10);
    *at++ = ',';
    return at;
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, and quotes inside are doubled. State
// names are single tokens of a file, but nothing stops a file from putting a comma into one.
bool NeedsQuotes(std::string_view field) {
    for (char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

// The short texts of a row (state names, kinds) are copied in two overlapping blocks of a fixed size, which
// stay inside the text and need no library call; a call to memcpy costs more than the copy of a dozen bytes.
// An empty text may have no characters at all behind it, which memcpy must not be given even for no bytes.
char* PutText(char* at, const char* text, std::size_t size) {
    if (size >= 8 && size <= 16) {
        std::memcpy(at, text, 8);
        std::memcpy(at + size - 8, text + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        std::memcpy(at, text, 4);
        std::memcpy(at + size - 4, text + size - 4, 4);
    } else if (size > 16 && size <= 32) {
        std::memcpy(at, text, 16);
        std::memcpy(at + size - 16, text + size - 16, 16);
    } else if (size < 4) {
        for (std::size_t i = 0; i < size; ++i) {
            at[i] = text[i];
        }
    } else {
        std::memcpy(at, text, size);
    }
    return at + size;
}

// Copies `size` characters in whole blocks of 32, which need no library call: both sides have room for the
// last block's overrun, which whoever writes there next writes over.
void CopyBlocks(char* to, const char* from, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 32) {
        std::memcpy(to + i, from + i, 32);
    }
}

// Whether the first n characters of a and b are the same, in overlapping words that stay inside both; the
// names compared are short, and a call to memcmp costs more than the comparison.
bool SameText(const char* a, const char* b, std::size_t n) {
    const auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (word(a + i) != word(b + i)) {
                return false;
            }
        }
        return word(a + n - 8) == word(b + n - 8);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// At most 2 * field.size() + 2 characters.
char* PutField(char* at, std::string_view field) {
    if (!NeedsQuotes(field)) {
        return PutText(at, field.data(), field.size());
    }
    *at++ = '"';
    for (char c : field) {
        if (c == '"') {
            *at++ = '"';
        }
        *at++ = c;
    }
    *at++ = '"';
    return at;
}

char* PutColour(char* at, std::uint32_t colour) {
    static const char kDigits[] = "0123456789abcdef";
    *at++ = '#';
    for (int shift : {0, 8, 16}) {  // red, green, blue
        const unsigned byte = (colour >> shift) & 0xffu;
        *at++ = kDigits[byte >> 4];
        *at++ = kDigits[byte & 0xfu];
    }
    return at;
}

// A row's texts beside its numbers. `plain` says a text needs no quotes whatever it holds (the kinds and
// waypoint ids the writer makes itself), so it is not looked through.
struct RowText {
    std::string_view text;
    bool plain = false;
};

// The most a row can take: the numbers, the separators and every text quoted with each character doubled.
std::size_t RowRoom(std::size_t kind, std::size_t state, std::size_t waypoint) {
    return 2 * kNumberRoom + 8 + 2 * kNumberRoom + 6 * (kNumberRoom + 1) + 8 + kNumberRoom + 16 +
           2 * (kind + state + waypoint) + 6;
}

// One row after its tick and time: every column in header order; values are x, y, z, speed, goal_x, goal_y.
char* PutRowAfterTick(char* at, std::uint32_t entity, RowText kind, const float (&values)[6], RowText state,
                      std::uint32_t colour, RowText waypoint, std::uint64_t pathLength, bool hasGoal) {
    const auto put = [&at](RowText field) {
        if (field.plain) {
            at = PutText(at, field.text.data(), field.text.size());
        } else {
            at = PutField(at, field.text);
        }
    };
    at = PutUnsigned(at, entity);
    *at++ = ',';
    put(kind);
    for (int k = 0; k < 4; ++k) {
        *at++ = ',';
        at = PutFloat(at, values[k]);
    }
    *at++ = ',';
    put(state);
    *at++ = ',';
    at = PutColour(at, colour);
    *at++ = ',';
    put(waypoint);
    *at++ = ',';
    at = PutUnsigned(at, pathLength);
    *at++ = ',';
    if (hasGoal) {
        at = PutFloat(at, values[4]);
    }
    *at++ = ',';
    if (hasGoal) {
        at = PutFloat(at, values[5]);
    }
    *at++ = '\n';
    return at;
}

constexpr std::string_view kLeaderKind = "Squad Leader";
constexpr std::string_view kMemberKind = "Squad Member";

// The name of the entity's current state; empty without a machine or a current state. The view lasts as
// long as the state.
std::string_view StateNameOf(const cSquadEntity& entity) {
    if (entity.m_stateMachine != nullptr && entity.m_stateMachine->GetCurrentState()) {
        return entity.m_stateMachine->GetCurrentState()->GetName();
    }
    return {};
}

// Where an entity's journey ends. A member's goal is its own; the leader walks nowhere, so its goal is the
// point it sent the squad to, and it has none before it sent the squad anywhere (its own goal would be a
// point nobody heads for).
struct Goal {
    float x = 0.0f;
    float y = 0.0f;
    bool known = true;
};

Goal GoalOf(const cSquadEntity& entity) {
    // The leader walks no route and has no goal of its own (it sends the squad to a point of interest and
    // stays): its goal columns are empty, as the inspector says "none".
    if (entity.AsLeader() != nullptr) {
        return {0.0f, 0.0f, false};
    }
    return {entity.m_goal.x, entity.m_goal.y, true};
}

// Fills a row in place; assigning the texts keeps the capacity they had from the last tick.
void FillRow(TraceRow& row, const cSquadEntity& entity, std::uint32_t index, std::uint64_t tick) {
    row.tick = tick;
    row.entity = index;
    row.kind = entity.AsLeader() != nullptr ? kLeaderKind : kMemberKind;
    row.x = entity.m_position.x;
    row.y = entity.m_position.y;
    row.z = entity.m_position.z;
    row.speed = Length(entity.m_velocity);
    row.state = StateNameOf(entity);
    row.colour = entity.m_colour;
    row.waypoint.clear();
    if (!entity.m_currentWaypoint.IsNull()) {
        char text[UniqueId::kTextSize];
        entity.m_currentWaypoint.ToChars(text);
        row.waypoint.assign(text, sizeof text);
    }
    row.pathLength = entity.m_path.size();
    const Goal goal = GoalOf(entity);
    row.hasGoal = goal.known;
    row.goalX = goal.x;
    row.goalY = goal.y;
}

// The trace a fatal signal writes out before the program goes: the first writer open in the process (a run
// has one trace). A signal handler reads it, so it is all lock-free atomics, and the writer keeps it true at
// every moment: `data` and `size` always name whole ticks that have not reached the file, and the part of the
// buffer they name is never changed while they do.
struct FatalSignalTrace {
    std::atomic<const CTraceWriter*> owner{nullptr};
    std::atomic<int> fd{-1};
    std::atomic<const char*> data{nullptr};
    std::atomic<std::size_t> size{0};
    // The thread writing the buffer to the file now, 0 for none: a handler on another thread waits for it,
    // one on the same thread leaves what that write got to the file as it is.
    std::atomic<pid_t> flushing{0};
    // Set by the handler: the writer then writes nothing more and keeps its buffer, the program is going.
    std::atomic<bool> taken{false};
    // A trace that replaces a file is written beside it: once the handler has written every whole tick, the
    // rows so far take the file's name (rename is safe in a handler), as a finished run's would.
    std::atomic<const char*> temporary{nullptr};
    std::atomic<const char*> target{nullptr};
};
static_assert(std::atomic<const char*>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

FatalSignalTrace g_fatalTrace;

// Whoever took the trace over ends the process in a moment; until then this thread must not touch it.
[[noreturn]] void WaitForTheEnd() {
    for (;;) {
        ::pause();
    }
}

}  // namespace

void WriteTraceOnFatalSignal() {
    FatalSignalTrace& trace = g_fatalTrace;
    if (trace.taken.exchange(true)) {
        return;
    }
    const int fd = trace.fd.load();
    if (fd < 0) {
        return;
    }
    const pid_t self = ::gettid();
    pid_t writer = trace.flushing.load();
    if (writer == self) {
        return;
    }
    // Another thread's write of whole ticks: it is let finish (a flush takes a moment), up to two seconds.
    for (int wait = 0; writer != 0 && wait < 2000; ++wait) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
        writer = trace.flushing.load();
    }
    if (writer != 0) {
        return;
    }
    const char* from = trace.data.load();
    std::size_t left = trace.size.load();
    while (from != nullptr && left != 0) {
        const ssize_t written = ::write(fd, from, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        from += written;
        left -= static_cast<std::size_t>(written);
    }
    const char* temporary = trace.temporary.load();
    const char* target = trace.target.load();
    if (temporary != nullptr && target != nullptr) {
        ::rename(temporary, target);
    }
}

void CTraceWriter::PublishWholeTicks() {
    if (g_fatalTrace.owner.load(std::memory_order_relaxed) == this) {
        g_fatalTrace.size.store(m_used);
    }
}

CTraceWriter::~CTraceWriter() {
    Close();
}

std::string CTraceWriter::Header() {
    return "tick,time,entity,kind,x,y,z,speed,state,colour,waypoint,path_length,goal_x,goal_y\n";
}

std::string CTraceWriter::FormatRow(const TraceRow& row) {
    std::string out;
    AppendRow(out, row);
    return out;
}

void CTraceWriter::AppendRow(std::string& out, const TraceRow& row) {
    const std::size_t before = out.size();
    out.resize(before + RowRoom(row.kind.size(), row.state.size(), row.waypoint.size()));
    char* const start = out.data() + before;
    const float values[6] = {row.x, row.y, row.z, row.speed, row.goalX, row.goalY};
    char* const end = PutRowAfterTick(PutTick(start, row.tick), row.entity, {row.kind}, values, {row.state},
                                      row.colour, {row.waypoint}, row.pathLength, row.hasGoal);
    out.resize(before + static_cast<std::size_t>(end - start));
}

char* CTraceWriter::Grow(std::size_t size) {
    {
        const std::size_t capacity = std::max(m_used + size, std::max(2 * m_capacity, kBlockSize + 4096));
        auto grown = std::make_unique<char[]>(capacity);
        if (m_used != 0) {
            std::memcpy(grown.get(), m_buffer.get(), m_used);
        }
        if (g_fatalTrace.owner.load(std::memory_order_relaxed) == this) {
            // The whole ticks are in both buffers now; a handler that read the old one's address is let
            // finish with it, since the old one is freed only after this look.
            g_fatalTrace.data.store(grown.get());
            if (g_fatalTrace.taken.load()) {
                WaitForTheEnd();
            }
        }
        m_buffer = std::move(grown);
        m_capacity = capacity;
    }
    return m_buffer.get() + m_used;
}

void CTraceWriter::Append(const std::string& text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    m_used += text.size();
}

bool CTraceWriter::Open(const std::string& path) {
    Close();
    m_error.clear();
    m_errorNumber = 0;
    m_used = 0;
    m_kept.clear();
    m_squadWorld = nullptr;
    m_squad.clear();
    m_squadLeaders.clear();
    m_path = path;
    // Written with write(2) from the writer's own buffer: the rows go to the kernel in one copy, not first
    // into a stdio buffer.
    m_temporary.clear();
    m_target.clear();
    if (path == "-") {
        // The standard output, whatever it leads to: a stream of its own, never replaced through a
        // temporary file. A copy of the descriptor, so that closing the trace leaves the program's own.
        m_file = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    } else if (struct stat existing{}; ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        m_target = ReplacementTarget(path);
        m_file = CreateTemporaryBeside(m_target, m_temporary, static_cast<int>(existing.st_mode & 07777));
        if (m_file < 0) {
            m_target.clear();
        }
    } else {
        do {
            m_file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } while (m_file < 0 && errno == EINTR);
    }
    if (m_file < 0) {
        m_error = "cannot write the trace '" + path + "': " + std::strerror(errno);
        return false;
    }
    const CTraceWriter* none = nullptr;
    if (g_fatalTrace.owner.compare_exchange_strong(none, this)) {
        g_fatalTrace.size.store(0);
        g_fatalTrace.data.store(m_buffer.get());
        g_fatalTrace.fd.store(m_file);
        g_fatalTrace.temporary.store(m_temporary.empty() ? nullptr : m_temporary.c_str());
        g_fatalTrace.target.store(m_temporary.empty() ? nullptr : m_target.c_str());
    }
    Append(Header());
    if (!Flush()) {
        // A trace that cannot take even its header is not open: the caller reports it once, and nothing
        // later tries to finish it and reports it again.
        const std::string error = m_error;
        Close();
        m_error = error;
        return false;
    }
    return true;
}

void CTraceWriter::Write(const TraceRow& row) {
    if (m_file < 0) {
        return;
    }
    char* const start = Room(RowRoom(row.kind.size(), row.state.size(), row.waypoint.size()));
    const float values[6] = {row.x, row.y, row.z, row.speed, row.goalX, row.goalY};
    char* const end = PutRowAfterTick(PutTick(start, row.tick), row.entity, {row.kind}, values, {row.state},
                                      row.colour, {row.waypoint}, row.pathLength, row.hasGoal);
    m_used += static_cast<std::size_t>(end - start);
    if (m_used >= kBlockSize) {
        Flush();
    }
}

void CTraceWriter::Write(const std::vector<TraceRow>& rows) {
    for (const TraceRow& row : rows) {
        Write(row);
    }
}

void CTraceWriter::WriteEntityRow(const cSquadEntity& entity, std::uint32_t index, bool leader,
                                  KeptRow& kept) {
    const std::string_view state = StateNameOf(entity);
    // The room covers the row's longest form and the overrun of the whole blocks copied into it.
    char* const start =
        Room(m_tickTextSize + RowRoom(kLeaderKind.size(), state.size(), UniqueId::kTextSize) + 32);
    std::memcpy(start, m_tickText, sizeof m_tickText);
    char* const row = start + m_tickTextSize;

    // The numbers by their bits, so that -0 and 0 and every NaN keep their own texts. Everything here stays
    // in registers: a wide read of what was just written to memory in narrow pieces would wait for the
    // pieces to reach the cache.
    const Vector3& p = entity.m_position;
    const Goal goal = GoalOf(entity);
    const std::uint32_t bits[6] = {
        std::bit_cast<std::uint32_t>(p.x),    std::bit_cast<std::uint32_t>(p.y),
        std::bit_cast<std::uint32_t>(p.z),    std::bit_cast<std::uint32_t>(Length(entity.m_velocity)),
        std::bit_cast<std::uint32_t>(goal.x), std::bit_cast<std::uint32_t>(goal.y)};
    const UniqueId& waypoint = entity.m_currentWaypoint;
    const std::uint64_t pathLength = entity.m_path.size();
    const std::uint16_t* const keptEnds = kept.ends[kept.last];
    std::uint16_t* const ends = kept.ends[kept.last ^ 1];

    // Bit k: column k writes something else than last tick. The state is compared by its name, as it may be
    // another state of the same name.
    std::uint32_t changed = (1u << kColumns) - 1;
    if (kept.size != 0) {
        const std::size_t stateFrom = keptEnds[5] + 1u;
        const bool sameState = !kept.stateQuoted && keptEnds[6] - stateFrom == state.size() &&
                               SameText(kept.text + stateFrom, state.data(), state.size());
        changed =
            static_cast<std::uint32_t>(kept.entity != index) |
            static_cast<std::uint32_t>(kept.leader != leader) << 1 |
            static_cast<std::uint32_t>(kept.floatBits[0] != bits[0]) << 2 |
            static_cast<std::uint32_t>(kept.floatBits[1] != bits[1]) << 3 |
            static_cast<std::uint32_t>(kept.floatBits[2] != bits[2]) << 4 |
            static_cast<std::uint32_t>(kept.floatBits[3] != bits[3]) << 5 |
            static_cast<std::uint32_t>(!sameState) << 6 |
            static_cast<std::uint32_t>(kept.colour != entity.m_colour) << 7 |
            static_cast<std::uint32_t>(kept.waypoint != waypoint) << 8 |
            static_cast<std::uint32_t>(kept.pathLength != pathLength) << 9 |
            static_cast<std::uint32_t>(kept.floatBits[4] != bits[4] || kept.hasGoal != goal.known) << 10 |
            static_cast<std::uint32_t>(kept.floatBits[5] != bits[5] || kept.hasGoal != goal.known) << 11;
    }

    char* at = row;
    for (int k = 0; k < kColumns;) {
        if ((changed >> k & 1u) == 0) {
            // The run of unchanged columns from k on, with the separators after them, as last tick wrote it.
            const int j = std::min(kColumns, std::countr_zero(changed >> k) + k);
            const std::size_t from = k == 0 ? 0 : keptEnds[k - 1] + 1u;
            const std::size_t to = j == kColumns ? kept.size : keptEnds[j - 1] + 1u;
            CopyBlocks(at, kept.text + from, to - from);
            const std::size_t newFrom = static_cast<std::size_t>(at - row);
            for (int m = k; m < j; ++m) {
                ends[m] = static_cast<std::uint16_t>(keptEnds[m] - from + newFrom);
            }
            at += to - from;
            k = j;
            continue;
        }
        switch (k) {
            case 0:
                at = PutUnsigned(at, index);
                break;
            case 1: {
                const std::string_view kind = leader ? kLeaderKind : kMemberKind;
                at = PutText(at, kind.data(), kind.size());
                break;
            }
            case 2:
            case 3:
            case 4:
            case 5:
                at = PutFloat(at, std::bit_cast<float>(bits[k - 2]));
                break;
            case 6:
                at = PutField(at, state);
                break;
            case 7:
                at = PutColour(at, entity.m_colour);
                break;
            case 8:
                if (!waypoint.IsNull()) {
                    waypoint.ToChars(at);
                    at += UniqueId::kTextSize;
                }
                break;
            case 9:
                at = PutUnsigned(at, pathLength);
                break;
            default:
                if (goal.known) {
                    at = PutFloat(at, std::bit_cast<float>(bits[k - 6]));
                }
                break;
        }
        ends[k] = static_cast<std::uint16_t>(at - row);
        *at++ = k == kColumns - 1 ? '\n' : ',';
        ++k;
    }
    m_used += static_cast<std::size_t>(at - start);

    const std::size_t size = static_cast<std::size_t>(at - row);
    if (size > KeptRow::kTextRoom) {
        kept.size = 0;  // a row this long is rare enough to be written whole
        return;
    }
    // The text itself is copied once the tick's rows are written (KeepTexts), for the same reason.
    kept.rowAt = static_cast<std::size_t>(row - m_buffer.get());
    kept.size = static_cast<std::uint16_t>(size);
    kept.last ^= 1;
    kept.entity = index;
    kept.leader = leader;
    // Quoting makes the text longer than the name; a quoted state is written anew every tick.
    kept.stateQuoted = ends[6] - (ends[5] + 1u) != state.size();
    kept.colour = entity.m_colour;
    for (int k = 0; k < 6; ++k) {
        kept.floatBits[k] = bits[k];
    }
    kept.pathLength = pathLength;
    kept.waypoint = waypoint;
    kept.hasGoal = goal.known;
}

void CTraceWriter::WriteTick(const CTrellwickDoc& document, std::uint64_t tick) {
    if (m_file < 0) {
        return;
    }
    // The squad is worked out again only when the world's make-up may have changed: finding it walks every
    // entity of the world through its class, which costs as much as writing a row.
    const cWorld* world = document.GetWorld();
    const bool sameWorld = world == m_squadWorld && (world == nullptr || !m_squadWorldLife.expired());
    if (!sameWorld || (world != nullptr && world->Generation() != m_squadGeneration)) {
        m_squad.clear();
        m_squadLeaders.clear();
        if (world != nullptr) {
            SquadOf(*world, m_squad);
        }
        for (const cSquadEntity* entity : m_squad) {
            m_squadLeaders.push_back(entity->AsLeader() != nullptr ? 1 : 0);
        }
        m_squadWorld = world;
        m_squadWorldLife = world != nullptr ? world->LifeToken() : std::weak_ptr<const void>();
        m_squadGeneration = world != nullptr ? world->Generation() : 0;
    }
    m_tickTextSize = static_cast<std::size_t>(PutTick(m_tickText, tick) - m_tickText);
    if (m_kept.size() < m_squad.size()) {
        m_kept.resize(m_squad.size());
    }
    for (std::size_t i = 0; i < m_squad.size(); ++i) {
        WriteEntityRow(*m_squad[i], static_cast<std::uint32_t>(i), m_squadLeaders[i] != 0, m_kept[i]);
    }
    KeepTexts(0, m_squad.size());
    // Only whole ticks go to the file, so a run that ends at any moment leaves no tick half written; a tick
    // of a large squad grows the buffer past its block instead.
    if (m_used >= kBlockSize) {
        Flush();
    } else {
        PublishWholeTicks();
    }
}

void CTraceWriter::KeepTexts(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        KeptRow& kept = m_kept[i];
        if (kept.size != 0) {
            // The blocks read past the row's end stay inside the room the row asked for.
            CopyBlocks(kept.text, m_buffer.get() + kept.rowAt, kept.size);
        }
    }
}

bool CTraceWriter::Flush() {
    if (m_file < 0) {
        return m_error.empty();
    }
    const bool published = g_fatalTrace.owner.load(std::memory_order_relaxed) == this;
    if (published) {
        g_fatalTrace.flushing.store(::gettid());
        if (g_fatalTrace.taken.load()) {
            g_fatalTrace.flushing.store(0);
            WaitForTheEnd();
        }
    }
    const char* from = m_buffer.get();
    std::size_t left = m_used;
    m_used = 0;
    bool ok = true;
    while (left != 0) {
        const ssize_t written = ::write(m_file, from, left);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written == 0) {
                errno = EIO;  // a file that takes nothing would otherwise be asked forever
            }
            ok = Fail("write");
            break;
        }
        from += written;
        left -= static_cast<std::size_t>(written);
    }
    if (published) {
        g_fatalTrace.size.store(0);
        g_fatalTrace.flushing.store(0);
    }
    return ok;
}

bool CTraceWriter::Close() {
    if (m_file < 0) {
        return m_error.empty();
    }
    bool ok = Flush();
    // A full disk may show only once the blocks are allocated; the old trace stays until the new one is
    // whole.
    if (ok && !m_temporary.empty() && ::fsync(m_file) != 0 && errno != EINVAL) {
        ok = Fail("write");
    }
    if (g_fatalTrace.owner.load() == this) {
        g_fatalTrace.fd.store(-1);
        g_fatalTrace.data.store(nullptr);
        g_fatalTrace.temporary.store(nullptr);
        g_fatalTrace.target.store(nullptr);
        g_fatalTrace.owner.store(nullptr);
    }
    // close(2) is not retried on EINTR: on Linux the descriptor is gone either way.
    if (::close(m_file) != 0 && errno != EINTR && ok) {
        ok = Fail("close");
    }
    m_file = -1;
    ok = ok && m_error.empty();
    if (!m_temporary.empty()) {
        if (ok && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            ok = Fail("replace");
        }
        if (!ok) {
            ::unlink(m_temporary.c_str());
            m_error += "; the file that was there is kept as it was";
        }
        m_temporary.clear();
        m_target.clear();
    }
    return ok;
}

void CTraceWriter::Publish() {
    if (m_file >= 0 && !m_temporary.empty() && ::rename(m_temporary.c_str(), m_target.c_str()) == 0) {
        if (g_fatalTrace.owner.load() == this) {
            g_fatalTrace.temporary.store(nullptr);
        }
        m_temporary.clear();  // keeps its capacity: nothing is freed
    }
}

bool CTraceWriter::Fail(const std::string& what) {
    if (m_error.empty()) {
        m_errorNumber = errno;
        m_error = "cannot " + what + " the trace '" + m_path + "': " + std::strerror(errno);
    }
    return false;
}

std::vector<TraceRow> CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick) {
    std::vector<TraceRow> rows;
    CollectTraceRows(document, tick, rows);
    return rows;
}

void CollectTraceRows(const CTrellwickDoc& document, std::uint64_t tick, std::vector<TraceRow>& rows) {
    std::size_t count = 0;
    if (const cWorld* world = document.GetWorld()) {
        for (const cSquadEntity* entity : SquadOf(*world)) {
            if (count == rows.size()) {
                rows.emplace_back();
            }
            FillRow(rows[count], *entity, static_cast<std::uint32_t>(count), tick);
            ++count;
        }
    }
    rows.resize(count);
}
