// The flat profile on the fake target: the function map of an image,
// starting, stopping and clearing with their errors, the reset on image
// load, and the profile file read back by its layout.
#include <gmock/gmock.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "dbg/tests/profile_fixture.h"
#include "dbg/run/image_load.h"

namespace zeltest {
namespace {

using ::testing::ElementsAre;

// Code at 0x8000 with names the map keeps and leaves out.
std::vector<uint8_t> flat_image() {
    ImageWriter w;
    // The code is just filler up to 0x8060, because these tests need addresses with names and do
    // not run the image.
    Code code{0x8000, {}};
    code.pad_to(0x8060);
    w.segments.push_back({0x8000, code.bytes});
    w.segments.push_back({0x9000, std::vector<uint8_t>(16, 0), 0, true});
    // The map should keep main, one name at 0x8010, quill_fn and veneers, and close at 0x8050. The
    // two $A words and the one $F name are counted apart, and IWV$$Code$$Base sets the
    // interworking base to 0x8040.
    w.symbols = {
        {"main", 0x8000, 0},
        {"helper", 0x8010, 0},
        {"alias", 0x8010, 0},       // the second name at an address
        {"$x_mapping", 0x8014, 0},  // '$' names are left out
        {"x$dollar", 0x8018, 0},    // and so is any name holding one
        {"__call_ip", 0x8020, 0},   // one of the four named exceptions
        {"__fp_exception", 0x8024, 0},
        {"quill_fn", 0x8030, 1},
        {"IWV$$Code$$Base", 0x8040, 0},  // the interworking veneers
        {"veneers", 0x8040, 0},
        {"table", 0x9000, 2},  // data
        {"$A1", 0x9004, 2},
        {"$A2", 0x9008, 2},
        {"$F1", 0x8030, 0},
        {"Image$$RO$$Limit", 0x8050, 3},
    };
    return w.elf();
}

class Profile : public ProfileFixture {
  protected:
    std::string image_path;
    // Writes the image file on the first call and reuses it later, but loads it into the toolbox
    // on each call. A second call therefore counts as a fresh image load.
    void load() {
        if (image_path.empty()) image_path = save(flat_image());
        ImageRecord *image = nullptr;
        ASSERT_EQ(Dbg_LoadImage(state, image_path.c_str(), &image), 0);
    }
};

class NoProfilingTarget : public Profile {
  protected:
    // The flag has to be cleared before the base version reads it. Sampling stays enabled in the
    // fake, so the refusals come from the missing target capability.
    void configure() override {
        profiling_target = false;
        Profile::configure();
    }
};

TEST_F(Profile, TheMapKeepsTheFirstPlainCodeNameAtEachAddress) {
    load();
    ASSERT_EQ(Dbg_ProfileLoadMap(state), 0);
    EXPECT_THAT(fake.profile_map, ElementsAre(0x8000u, 0x8010u, 0x8030u, 0x8040u, 0x8050u));
    const ProfileState *p = profile();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->map, nullptr);
    // Four functions and the closing entry, which marks where the last function ends.
    EXPECT_EQ(p->map->count, 5u);
    EXPECT_EQ(p->interworking_base, 0x8040u);
    EXPECT_EQ(p->address_word_count, 2u);
    EXPECT_EQ(p->fallthrough_count, 1u);

    // The name kept at 0x8010 is the first of the two in address order.
    ImageRecord *image = Dbg_CurrentImage(state);
    // helper and alias share 0x8010, and the test does not assume which of them sorts first. It
    // takes the name from the image's own symbol order.
    std::string first;
    for (uint32_t i = 0; i < image->low_count && first.empty(); i++)
        if (image->low_symbols[i]->address == 0x8010) first = image->low_symbols[i]->name;
    // Names are zero-terminated and padded to whole words, so main takes 8 bytes, not 4. With 8
    // for the name at 0x8010, 12 for quill_fn and 8 for veneers, the total is 36.
    std::string names = "main";
    names.append(4, '\0');
    names += first;
    // Works for either name: helper needs two zeros and alias three.
    names.append(8 - first.size(), '\0');
    names += "quill_fn";
    names.append(4, '\0');
    names += "veneers";
    names.append(1, '\0');
    EXPECT_EQ(std::string(p->map->names.begin(), p->map->names.end()), names);
    EXPECT_EQ(p->map->name_bytes, 36u);
    EXPECT_EQ(p->map->entries.back().name_offset, 36u) << "the closing entry names nothing";

    EXPECT_EQ(Prof_MapIndex(p, 0x8000), 0);
    EXPECT_EQ(Prof_MapIndex(p, 0x8030), 2);
    EXPECT_EQ(Prof_MapIndex(p, 0x8014), -1) << "only exact addresses";
    // The address is in the map, as the fourth entry, yet the lookup refuses it because it is the
    // interworking base.
    EXPECT_EQ(Prof_MapIndex(p, 0x8040), -1) << "the interworking veneers";
    EXPECT_EQ(Prof_MapIndex(p, 0x8050), -1) << "the closing entry";
}

TEST_F(Profile, OperationsAnswerInTheirOrder) {
    EXPECT_EQ(Dbg_ProfileClear(state), ErrMess_Profile_NotLoaded);
    EXPECT_EQ(Dbg_WriteProfile(state, path("p").c_str(), nullptr, nullptr), ErrMess_Profile_NotLoaded);
    EXPECT_EQ(Dbg_ProfileStop(state), ErrMess_Profile_NotGoing);
    EXPECT_EQ(Dbg_ProfileStart(state, 100), ErrMess_Profile_NoMap) << "no image";
    // The refused write must not have created its file.
    EXPECT_FALSE(std::filesystem::exists(path("p")));

    load();
    // Set by hand to stand for a program that has already begun to run. A first map is refused in
    // this state, and the fake must not have received one.
    state->program_state = PS_Breakpoint;
    EXPECT_EQ(Dbg_ProfileStart(state, 100), ErrMess_Profile_AlreadyStarted);
    EXPECT_EQ(Dbg_ProfileLoadMap(state), ErrMess_Profile_AlreadyStarted);
    EXPECT_TRUE(fake.profile_map.empty());
    state->program_state = PS_Loaded;
    ASSERT_EQ(Dbg_ProfileStart(state, 100), 0);
    EXPECT_TRUE(fake.profiling);
    EXPECT_EQ(fake.profile_interval, 100u);
    EXPECT_EQ(profile()->interval, 100u);
    EXPECT_EQ(Dbg_ProfileStop(state), 0);
    EXPECT_FALSE(fake.profiling);
    EXPECT_EQ(Dbg_ProfileStop(state), ErrMess_Profile_NotGoing);

    // Once the map was sent a start is taken in any program state.
    state->program_state = PS_Breakpoint;
    // Emptied so that a second sending would show up. The fake's map staying empty proves that the
    // start relied on the one sent before.
    fake.profile_map.clear();
    EXPECT_EQ(Dbg_ProfileStart(state, 50), 0);
    EXPECT_TRUE(fake.profile_map.empty()) << "the map is not sent twice";
    EXPECT_EQ(Dbg_ProfileLoadMap(state), 0);
    // One count for each of the five map entries. Clearing works while sampling is on and sets
    // them to zero without removing them.
    fake.samples = {1, 2, 3, 4, 5};
    EXPECT_EQ(Dbg_ProfileClear(state), 0);
    EXPECT_THAT(fake.samples, ElementsAre(0u, 0u, 0u, 0u, 0u));
}

TEST_F(NoProfilingTarget, StartAndMapAnswerInadequateTarget) {
    load();
    // An image is loaded and the program has not run, so neither of those can be the cause of the
    // error.
    EXPECT_EQ(Dbg_ProfileStart(state, 10), ErrMess_InadequateTarget);
    EXPECT_EQ(Dbg_ProfileLoadMap(state), ErrMess_InadequateTarget);
    EXPECT_TRUE(fake.profile_map.empty());
}

TEST_F(Profile, ARefusedMapIsMadeAgainAndAFailedStartChangesNothing) {
    load();
    // Makes the fake answer this request with an error until the entry is erased.
    fake.info[QEVInfo_ProfileMap] = FakeInfo{QEVError_Error, {}, {}};
    EXPECT_EQ(Dbg_ProfileStart(state, 100), QEVError_Error);
    // A refused map is not kept, so the next start builds and sends it again instead of taking it
    // as already delivered.
    EXPECT_EQ(profile()->map, nullptr);
    EXPECT_EQ(profile()->map_sent, 0u);
    EXPECT_FALSE(fake.profiling);
    fake.info.erase(QEVInfo_ProfileMap);
    ASSERT_EQ(Dbg_ProfileStart(state, 100), 0);
    EXPECT_EQ(fake.profile_map.size(), 5u);

    fake.info[QEVInfo_ProfileStart] = FakeInfo{QEVError_Error, {}, {}};
    EXPECT_EQ(Dbg_ProfileStart(state, 7), QEVError_Error);
    // The earlier start at interval 100 is still in force: the failed call must not store its own
    // interval of 7 or mark sampling as stopped.
    EXPECT_EQ(profile()->running, 1u);
    EXPECT_EQ(profile()->interval, 100u);
    EXPECT_EQ(Dbg_ProfileStop(state), 0);
    EXPECT_EQ(Dbg_ProfileStart(state, 7), QEVError_Error);
    // The same failure from the stopped state must not mark sampling as running.
    EXPECT_EQ(profile()->running, 0u);
}

TEST_F(Profile, AFlatProfileFileHoldsFiveChunks) {
    load();
    ASSERT_EQ(Dbg_ProfileStart(state, 1000), 0);
    fake.samples = {3, 0, 7, 1, 9};
    ASSERT_EQ(Dbg_ProfileStop(state), 0);
    ASSERT_EQ(Dbg_WriteProfile(state, path("flat.prf").c_str(), "identifier", "descr"), 0);
    const ProfileFile f = read_profile(path("flat.prf"));
    EXPECT_EQ(f.magic, 0xC3CBC6C5u);
    EXPECT_EQ(f.maximum, 5u);
    EXPECT_EQ(f.used, 5u);
    ASSERT_THAT(f.names(), ElementsAre("PR_HEAD", "PR_STRT", "PR_SYMT", "PR_SMPL", "PR_IDFN"));
    // The header's 12 bytes and five table entries of 16 make 92.
    EXPECT_EQ(f.chunks[0].offset, 92u);
    // Five words are 20 bytes, and "descr" with its terminator is padded to 8.
    EXPECT_EQ(f.chunks[0].size, 28u);
    // "identifier" has ten characters, and its terminator and padding bring it to 12.
    EXPECT_EQ(f.chunks[4].size, 12u);
    // Chunks follow one another without gaps, and the check after the loop makes the last one end
    // exactly at the end of the file.
    for (size_t i = 1; i < f.chunks.size(); i++)
        EXPECT_EQ(f.chunks[i].offset, f.chunks[i - 1].offset + f.chunks[i - 1].size) << f.chunks[i].name;
    EXPECT_EQ(f.bytes.size(), f.chunks.back().offset + f.chunks.back().size);

    const std::vector<uint32_t> head = f.words("PR_HEAD");
    // Must hold before the next line takes iterators five words in.
    ASSERT_EQ(head.size(), 7u);
    // The second word is the sampling interval and the third the number of entries written.
    EXPECT_THAT(std::vector<uint32_t>(head.begin(), head.begin() + 5), ElementsAre(100u, 1000u, 5u, 0u, 0u));
    EXPECT_EQ(std::memcmp(f.bytes.data() + 92 + 20, "descr\0\0\0", 8), 0);
    const ProfileState *p = profile();
    EXPECT_EQ(f.find("PR_STRT")->size, p->map->name_bytes);
    EXPECT_EQ(std::memcmp(f.bytes.data() + f.find("PR_STRT")->offset, p->map->names.data(), p->map->name_bytes), 0);
    // Pairs of name offset and address. The offsets follow the padded names: 0, 8, 16, 28, and 36
    // for the closing entry, which lies just past the last name.
    EXPECT_THAT(f.words("PR_SYMT"), ElementsAre(0u, 0x8000u, 8u, 0x8010u, 16u, 0x8030u, 28u, 0x8040u, 36u, 0x8050u));
    EXPECT_THAT(f.words("PR_SMPL"), ElementsAre(3u, 0u, 7u, 1u, 9u));
    EXPECT_EQ(std::memcmp(f.bytes.data() + f.find("PR_IDFN")->offset, "identifier\0\0", 12), 0);
}

TEST_F(Profile, TheTargetsSampleCountDecidesTheEntriesWritten) {
    load();
    ASSERT_EQ(Dbg_ProfileLoadMap(state), 0);
    fake.samples = {4, 4, 4, 4, 4};
    fake.reported_samples = 9;  // more than the map holds: cut to it
    ASSERT_EQ(Dbg_WriteProfile(state, path("a").c_str(), nullptr, nullptr), 0);
    ProfileFile f = read_profile(path("a"));
    ASSERT_THAT(f.names(), ElementsAre("PR_HEAD", "PR_STRT", "PR_SYMT", "PR_SMPL"));
    // With no identifier the PR_IDFN chunk is left out, so four table entries put the first chunk
    // at 12 + 64 = 76.
    EXPECT_EQ(f.chunks[0].offset, 76u);
    // The interval is 0 because the map was loaded without a start. A missing description still
    // takes one zero word, which makes six words.
    EXPECT_THAT(f.words("PR_HEAD"), ElementsAre(100u, 0u, 5u, 0u, 0u, 0u));
    EXPECT_EQ(f.find("PR_SMPL")->size, 20u);

    fake.reported_samples = 3;
    ASSERT_EQ(Dbg_WriteProfile(state, path("b").c_str(), nullptr, nullptr), 0);
    f = read_profile(path("b"));
    EXPECT_EQ(f.words("PR_HEAD")[2], 3u);
    // Three pairs of 8 bytes: the symbol table is cut to the target's count together with the
    // samples, so the two chunks keep matching entries.
    EXPECT_EQ(f.find("PR_SYMT")->size, 24u);
    EXPECT_THAT(f.words("PR_SMPL"), ElementsAre(4u, 4u, 4u));

    fake.info[QEVInfo_ProfileData] = FakeInfo{QEVError_Error, {}, {}};
    EXPECT_EQ(Dbg_WriteProfile(state, path("c").c_str(), nullptr, nullptr), QEVError_Error);
    // A failure to read the samples leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(path("c")));
}

TEST_F(Profile, AnImageLoadDropsTheProfile) {
    load();
    ASSERT_EQ(Dbg_ProfileStart(state, 10), 0);
    ASSERT_TRUE(fake.profiling);
    // Loads again while sampling is on. The old map describes the earlier load, so a write must be
    // refused until a new one is made.
    load();
    EXPECT_FALSE(fake.profiling) << "sampling stops";
    EXPECT_EQ(profile()->running, 0u);
    EXPECT_EQ(profile()->map_sent, 0u);
    EXPECT_EQ(profile()->map, nullptr);
    EXPECT_EQ(Dbg_WriteProfile(state, path("p").c_str(), nullptr, nullptr), ErrMess_Profile_NotLoaded);
}

TEST_F(Profile, AFileThatCannotBeWrittenIsNotLeft) {
    load();
    ASSERT_EQ(Dbg_ProfileLoadMap(state), 0);
    EXPECT_EQ(Dbg_WriteProfile(state, (dir / "absent" / "p").c_str(), nullptr, nullptr), ErrMess_FileWriteFail);

    // A file size limit makes the write fall short.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default the signal sent on passing the size limit ends the process. Ignored, it lets the
    // write fail with an error that the toolbox can report.
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowers just the soft limit, which may be raised again afterwards. At 40 bytes the file
    // cannot hold even its 76 bytes of header and chunk table.
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int r = Dbg_WriteProfile(state, path("short").c_str(), nullptr, "a description");
    // The limit applies to the whole process, so it and the signal handler are put back before the
    // checks, which may themselves need to write output.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r, ErrMess_FileWriteFail);
    EXPECT_FALSE(std::filesystem::exists(path("short")));
    EXPECT_NE(profile()->map, nullptr) << "the map survives a write";
    // With the limit restored, the kept map is enough for a complete write without loading it
    // again.
    EXPECT_EQ(Dbg_WriteProfile(state, path("whole").c_str(), nullptr, nullptr), 0);
}

}  // namespace
}  // namespace zeltest
