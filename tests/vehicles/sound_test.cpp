// Train sounds: a hundred running trains on the audio engine's dummy device hold a fixed
// number of samplers, and without audio the trains make none.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioTesting.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"
#include "testkit/TrainTestKit.h"
#include "src/SceneScreen.h"

using trainkit::TrainTest;

namespace {

// Fifty loops in a grid five across and ten down; with two trains on each, that gives the hundred
// trains asserted below.
constexpr uint32_t LOOPS_X = 5, LOOPS_Y = 10;

// Fifty loops, two trains on each, all sent out between their two stations.
void hundredTrains() {
    const uint32_t engines[5] = {RVT_MAMUT, RVT_KOBOLD, RVT_SKUGG, RVT_DODO, RVT_SPINGARU};
    for (uint32_t k = 0; k < LOOPS_X * LOOPS_Y; k++) {
        // Loop k sits at x = 2 + (k % 5) * 18 and y = 2 + (k / 5) * 8; for example, k = 7 gives
        // (38, 10).
        trainkit::Line l = trainkit::line(2 + int32_t(k % LOOPS_X) * 18, 2 + int32_t(k / LOOPS_X) * 8, nullptr, 16, 5);
        // A large Fuel stock in the depot's industry, so that the combustion engines always have
        // theirs.
        l.depot->d.s.industry->stock[GOOD_FUEL] = 20000000;
        for (uint32_t i = 0; i < 2; i++) {
            // Picking engines[(k + i) % 5] gives the two trains on a loop different engines and
            // rotates the types from loop to loop; for k = 4, train 0 gets RVT_SPINGARU and train
            // 1 gets RVT_MAMUT.
            Train *t = trainkit::trainIn(l.depot, {engines[(k + i) % 5], RVT_FLATCAR, RVT_HOPPER_SMALL});
            // Train 0 is ordered a then b, and train 1 b then a, so the two trains on a loop set
            // out toward opposite stations.
            trainInsertOrder(t, 0, i ? &l.b->s : &l.a->s, 0);
            trainInsertOrder(t, 1, i ? &l.a->s : &l.b->s, 0);
            t->go = 1;
        }
    }
}

// These globals are loaded from one shared tone in SetUp and emptied again in TearDown.
Sound *trainSounds[] = {&sounds.rails,         &sounds.diesel, &sounds.electric3kw, &sounds.dieselStart,
                        &sounds.dieselStop,    &sounds.electricStart, &sounds.brakes};

class TrainSoundTest : public TrainTest {
protected:
    // 4410 mono samples at 44100 Hz make a tenth of a second of sound.
    std::vector<int16_t> tone = std::vector<int16_t>(4410);
    void SetUp() override {
        TrainTest::SetUp();
        // The dummy device has to be chosen before audioInit; TearDown undoes these two steps in
        // reverse order.
        audioTestUseDummyDevice();
        audioInit();
        AudioFormat mono{1, 44100, AUDIO_ENCODING_INT16, 1, 2};
        // A sawtooth wave: i % 100 runs from 0 to 99, so samples go from -15000 up to 14700,
        // within int16.
        for (size_t i = 0; i < tone.size(); i++) tone[i] = int16_t((i % 100) * 300 - 15000);
        for (Sound *s : trainSounds) soundInit(s, &mono, uint32_t(tone.size()), tone.data());
    }
    void TearDown() override {
        for (Sound *s : trainSounds) {
            dispose(&s->d);
            *s = Sound{};
        }
        audioTerminate();
        audioTestRestoreDevices();
        TrainTest::TearDown();
    }
};

// everyWindowOpen answers true for every train; oneWindowOpen answers true only for the train
// stored in watched.
bool everyWindowOpen(void *) { return true; }
void *watched;
bool oneWindowOpen(void *train) { return train == watched; }

}  // namespace

TEST_F(TrainSoundTest, AHundredRunningTrainsHoldAFixedNumberOfSamplers) {
    game();
    hundredTrains();
    CGVScene *s = cgvScene;
    ASSERT_EQ(s->map.trains.count, 100u);
    // Every train heard as if its window were open: all of them want their loops at once.
    auto saved = cgvViewServices.trainHasWindow;
    cgvViewServices.trainHasWindow = everyWindowOpen;
    uint32_t most = 0, voices = 0, running = 0;
    std::vector<bool> ran(100);
    for (uint32_t step = 0; step < 600; step++) {
        steps(s, 1);
        // Sounds are flushed after each step, before the sampler and voice counts are read and
        // folded into their maxima.
        trainSoundsFlush();
        most = std::max(most, trainSoundSamplers());
        voices = std::max(voices, trainSoundVoicesPlaying());
        uint32_t now = 0;
        for (uint32_t i = 0; i < 100; i++)
            if (static_cast<Train *>(s->map.trains.data[i].p)->speed != 0) ran[i] = true, now++;
        running = std::max(running, now);
    }
    uint32_t everRan = uint32_t(std::count(ran.begin(), ran.end(), true));
    // One train heard (its window open) among the others: it has a voice of its own, and no
    // other train does.
    Train *one = nullptr;
    // A moving train is chosen, so that it has running sounds to be heard.
    for (uint32_t i = 0; i < 100 && !one; i++)
        if (static_cast<Train *>(s->map.trains.data[i].p)->speed) one = static_cast<Train *>(s->map.trains.data[i].p);
    ASSERT_NE(one, nullptr);
    watched = one;
    cgvViewServices.trainHasWindow = oneWindowOpen;
    steps(s, 1);
    trainSoundsFlush();
    EXPECT_TRUE(trainSoundHeard(one->id));
    EXPECT_EQ(trainSoundVoicesPlaying(), 1u);
    cgvViewServices.trainHasWindow = saved;
    std::printf("100 trains (%u ran, up to %u at once): %u samplers, %u loop voices playing at most\n", everRan,
                running, most, voices);
    EXPECT_EQ(everRan, 100u);
    // The sampler peak is a fixed pool: three samplers per voice and four per shot, however many
    // trains there are.
    EXPECT_EQ(most, TRAIN_SOUND_VOICES * 3 + TRAIN_SOUND_SHOTS * 4);
    EXPECT_EQ(voices, uint32_t(TRAIN_SOUND_VOICES));
    dispose(&s->disposable);
    EXPECT_EQ(trainSoundSamplers(), 0u) << "the scene's end frees them";
}

// Plain TrainTest never calls audioInit, so the train sound code must create no samplers.
TEST_F(TrainTest, WithoutAudioTrainsMakeNoSamplers) {
    game();
    hundredTrains();
    steps(cgvScene, 200);
    trainSoundsFlush();
    EXPECT_EQ(trainSoundSamplers(), 0u);
    dispose(&cgvScene->disposable);
}

TEST_F(TrainSoundTest, ATrainInTheViewIsHeardAndOneFarOutsideIsNot) {
    game();
    CGVScene *s = cgvScene;
    trainkit::Line near = trainkit::line(2, 2, nullptr, 16, 5), far = trainkit::line(2, 100, nullptr, 16, 5);
    Train *trains[2];
    for (int i = 0; i < 2; i++) {
        trainkit::Line &l = i ? far : near;
        l.depot->d.s.industry->stock[GOOD_FUEL] = 20000000;
        trains[i] = trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_FLATCAR});
        trainInsertOrder(trains[i], 0, &l.a->s, 0);
        trainInsertOrder(trains[i], 1, &l.b->s, 0);
        trains[i]->go = 1;
    }
    // The desktop and camera view are sized, the camera is centred near the first line and zoomed,
    // then both matrices are rebuilt, so the view covers row 2 but not row 100.
    for (Component *c : {&s->screen->desktop.c, &s->screen->camera.v.c}) {
        c->w = 1280;
        c->h = 800;
    }
    s->screen->camera.v.focus.value = s->screen->camera.v.pivot.value = V3{10.0f, 4.5f, 0.0f};
    s->screen->camera.v.zoom.value = 12.0;
    cgvViewUpdateModelview(&s->screen->camera.v);
    cgvViewUpdateProjection(&s->screen->camera.v);
    bool nearHeard = false, farHeard = false;
    for (uint32_t step = 0; step < 600; step++) {
        steps(s, 1);
        trainSoundsFlush();
        // Hearing is accumulated over all 600 steps, because a train counts once it has been heard
        // at any step.
        nearHeard |= trainSoundHeard(trains[0]->id);
        farHeard |= trainSoundHeard(trains[1]->id);
    }
    EXPECT_TRUE(nearHeard);
    EXPECT_FALSE(farHeard);
    dispose(&s->disposable);
}
