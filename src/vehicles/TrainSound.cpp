// Train sounds: rails, diesel and electric loops and the start, stop and brake one-shots,
// placed in the main camera's view. Sounds only read the world.
//
// Trains do not own samplers. Each step a train states what its loops should do (a wish);
// once a frame the wishes are handed out to a fixed pool: the TRAIN_SOUND_VOICES loudest
// trains each get a voice of three loops (a train keeps its voice while it stays among
// them, so its loops never restart), and every other train is silent. One-shots take the
// next of a few samplers of their kind. A train heard near the view centre is always among
// the loudest, so what a player hears near a train is what it would hear alone; a hundred
// trains cost the same samplers as four. Without audio nothing is made and a train's pass
// ends at its first test.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "src/CGVRandom.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/vehicles/TrainSound";

namespace {

enum { LOOP_RAILS, LOOP_DIESEL, LOOP_ELECTRIC, LOOPS };
enum { SHOT_DIESEL_START, SHOT_DIESEL_STOP, SHOT_ELECTRIC_START, SHOT_BRAKES, SHOTS };

constexpr float FAR = 2.25f;  // squared distance from the view centre beyond which nothing is heard
constexpr float TWO20 = 1048576.0f;

struct LoopWish {
    uint8_t on;
    float gain, frequency, pan;
};

struct Wish {
    uint32_t train;
    float loudness;
    LoopWish loops[LOOPS];
};

struct Voice {
    Sound *loops[LOOPS];
    uint8_t playing[LOOPS];
    uint32_t train;  // 0: free
};

struct Pool {
    Disposable d;
    CGVScene *scene;
    Voice voices[TRAIN_SOUND_VOICES];
    Sound *shots[SHOTS][TRAIN_SOUND_SHOTS];
    uint32_t nextShot[SHOTS];
    uint64_t frame;
    uint8_t paused;
    std::vector<Wish> *wishes;
};

Pool *pool;

Sound *loopSource(int k) {
    switch (k) {
    case LOOP_RAILS: return &sounds.rails;
    case LOOP_DIESEL: return &sounds.diesel;
    default: return &sounds.electric3kw;
    }
}

Sound *shotSource(int k) {
    switch (k) {
    case SHOT_DIESEL_START: return &sounds.dieselStart;
    case SHOT_DIESEL_STOP: return &sounds.dieselStop;
    case SHOT_ELECTRIC_START: return &sounds.electricStart;
    default: return &sounds.brakes;
    }
}

bool audible(const Sound *s) { return s->impl && s->impl->sampler; }

bool audioPresent() {
    for (int k = 0; k < LOOPS; k++)
        if (!audible(loopSource(k))) return false;
    for (int k = 0; k < SHOTS; k++)
        if (!audible(shotSource(k))) return false;
    return true;
}

void stopAll(Pool *p, bool keepFlags) {
    for (Voice &v : p->voices)
        for (int k = 0; k < LOOPS; k++)
            if (v.playing[k]) {
                soundStop(v.loops[k]);
                if (!keepFlags) v.playing[k] = 0;
            }
}

void poolAudioListener(Listener *key, void *subject, int);

// The pool's entry in the scene's audio listeners names no object to follow: the pool takes
// it out itself when it goes (a list already released with the scene holds nothing).
Listener poolAudioKey(Pool *p) { return Listener{nullptr, poolAudioListener, p, nullptr, 0, 0}; }

void poolDispose(Disposable *d) {
    auto *p = reinterpret_cast<Pool *>(d);
    if (pool == p) pool = nullptr;
    listenerRemove(&p->scene->audioListeners, poolAudioKey(p));
    stopAll(p, false);
    for (Voice &v : p->voices)
        for (Sound *&s : v.loops)
            if (s) {
                dispose(&s->d);
                s = nullptr;
            }
    for (auto &kind : p->shots)
        for (Sound *&s : kind)
            if (s) {
                dispose(&s->d);
                s = nullptr;
            }
    delete p->wishes;
    p->wishes = nullptr;
}

// The scene pauses and resumes looping sounds through its audio listeners.
void poolAudioListener(Listener *key, void *subject, int) {
    auto *p = static_cast<Pool *>(key->data);
    bool active = reinterpret_cast<uintptr_t>(subject) != 0;
    p->paused = !active;
    if (!active) {
        stopAll(p, true);
        return;
    }
    for (Voice &v : p->voices)
        for (int k = 0; k < LOOPS; k++)
            if (v.playing[k]) soundLoop(v.loops[k]);
}

Pool *poolFor(CGVScene *scene) {
    if (pool) return pool->scene == scene ? pool : nullptr;
    pool = disposableNewL<Pool>(__func__, VORN_SRC, __LINE__, [&](Pool *p) {
        std::memset(static_cast<void *>(p), 0, sizeof *p);
        disposableInitL(__func__, VORN_SRC, __LINE__, &p->d, poolDispose);
        p->d.name = "TrainSounds";
        p->scene = scene;
        p->wishes = new std::vector<Wish>();
        for (Voice &v : p->voices)
            for (int k = 0; k < LOOPS; k++) v.loops[k] = soundNew2(loopSource(k));
        for (int k = 0; k < SHOTS; k++)
            for (Sound *&s : p->shots[k]) s = soundNew2(shotSource(k));
        bindDisposal(&scene->disposable, &p->d);
        listenerAdd(&scene->audioListeners, poolAudioKey(p));
    });
    pool->frame = scene->frame;
    return pool;
}

void shot(Pool *p, int kind, float gain, float frequency, float pan) {
    if (p->paused || !(gain > 0.0f)) return;
    Sound *s = p->shots[kind][p->nextShot[kind]];
    p->nextShot[kind] = (p->nextShot[kind] + 1) % TRAIN_SOUND_SHOTS;
    soundVolume(s, gain);
    soundFrequency(s, frequency);
    soundPan(s, pan);
    soundPlay(s);
}

float randomPitch() { return 0.95f + 0.1f * float(cgvLooksRandom()); }

float weightOf(float q) {
    float c = 1.5f - std::sqrt(q);
    return c < 1.0f ? c : 1.0f;
}

// The distance of vehicle k's centre behind the head at full length.
uint64_t centreOffset(Train *train, uint32_t k) {
    uint64_t d = 0;
    for (uint32_t i = 0; i <= k; i++) {
        const RailVehicleTypeInfo *r = railVehicleTypeInfo(trainGetVehicle(train, i)->type);
        uint64_t half = r ? r->halfLength : 0;
        d += i < k ? 2 * half + 0x10000 : half;
    }
    return d;
}

}  // namespace

void trainSoundsFlush() {
    Pool *p = pool;
    if (!p) return;
    std::vector<Wish> &all = *p->wishes;
    // The last wish of each train counts.
    std::stable_sort(all.begin(), all.end(), [](const Wish &a, const Wish &b) { return a.train < b.train; });
    std::vector<Wish> heard;
    for (size_t i = 0; i < all.size(); i++)
        if ((i + 1 == all.size() || all[i + 1].train != all[i].train) && all[i].loudness > 0.0f)
            heard.push_back(all[i]);
    all.clear();
    std::stable_sort(heard.begin(), heard.end(), [](const Wish &a, const Wish &b) {
        return a.loudness != b.loudness ? a.loudness > b.loudness : a.train < b.train;
    });
    if (heard.size() > TRAIN_SOUND_VOICES) heard.resize(TRAIN_SOUND_VOICES);
    Voice *owner[TRAIN_SOUND_VOICES] = {};
    bool kept[TRAIN_SOUND_VOICES] = {};
    for (size_t i = 0; i < heard.size(); i++)
        for (uint32_t v = 0; v < TRAIN_SOUND_VOICES; v++)
            if (p->voices[v].train == heard[i].train) {
                owner[i] = &p->voices[v];
                kept[v] = true;
            }
    for (size_t i = 0; i < heard.size(); i++) {
        if (owner[i]) continue;
        for (uint32_t v = 0; v < TRAIN_SOUND_VOICES; v++)
            if (!kept[v]) {
                kept[v] = true;
                owner[i] = &p->voices[v];
                break;
            }
    }
    for (uint32_t v = 0; v < TRAIN_SOUND_VOICES; v++) {
        Voice &voice = p->voices[v];
        const Wish *w = nullptr;
        for (size_t i = 0; i < heard.size(); i++)
            if (owner[i] == &voice) w = &heard[i];
        voice.train = w ? w->train : 0;
        for (int k = 0; k < LOOPS; k++) {
            if (w && w->loops[k].on) {
                Sound *s = voice.loops[k];
                soundVolume(s, w->loops[k].gain);
                soundFrequency(s, w->loops[k].frequency);
                soundPan(s, w->loops[k].pan);
                if (!voice.playing[k]) {
                    voice.playing[k] = 1;
                    if (!p->paused) soundLoop(s);
                }
            } else if (voice.playing[k]) {
                voice.playing[k] = 0;
                soundStop(voice.loops[k]);
            }
        }
    }
}

uint32_t trainSoundSamplers() {
    if (!pool) return 0;
    uint32_t n = 0;
    for (const Voice &v : pool->voices)
        for (const Sound *s : v.loops) n += audible(s);
    for (const auto &kind : pool->shots)
        for (const Sound *s : kind) n += audible(s);
    return n;
}

uint32_t trainSoundVoicesPlaying() {
    if (!pool) return 0;
    uint32_t n = 0;
    for (const Voice &v : pool->voices) n += v.train != 0;
    return n;
}

bool trainSoundHeard(uint32_t trainID) {
    if (!pool || trainID == 0) return false;
    for (const Voice &v : pool->voices)
        if (v.train == trainID) return true;
    return false;
}

namespace {

// The pass with audio present: the train's wish for the frame.
[[gnu::noinline]] void soundPassHeard(Train *train, uint32_t next) {
    uint32_t S = train->speed, P = train->soundState;
    CGVScene *scene = train->scene;
    Pool *p = poolFor(scene);
    if (!p) {
        train->soundState = next;
        return;
    }
    if (p->frame != scene->frame) {
        trainSoundsFlush();
        p->frame = scene->frame;
    }
    Wish w{};
    w.train = train->id;
    auto submit = [&] {
        for (const LoopWish &l : w.loops)
            if (l.on && l.gain > w.loudness) w.loudness = l.gain;
        // A loop asked on at no gain still holds its voice.
        for (const LoopWish &l : w.loops)
            if (l.on && w.loudness <= 0.0f) w.loudness = 1e-9f;
        p->wishes->push_back(w);
    };
    if (S == 0 && P == 0) {
        submit();
        train->soundState = 0;
        return;
    }
    float g = FAR, f = FAR, e = FAR, gx = 0, fx = 0, ex = 0, factor;
    bool hasCombustion = train->combustionTraction != 0, hasElectric = train->electricTraction != 0;
    const CGVView *view = &scene->screen->camera.v;
    if (cgvViewServices.trainHasWindow && cgvViewServices.trainHasWindow(train)) {
        g = 0;
        f = hasCombustion ? 0 : FAR;
        e = hasElectric ? 0 : FAR;
        factor = 0.5f;
    } else {
        if (!train->path || view->c.w <= 0 || view->c.h <= 0) {
            submit();
            train->soundState = next;
            return;
        }
        float W = float(view->c.w), H = float(view->c.h);
        uint32_t n = trainVehicleCount(train);
        double scale = train->fullLength ? double(train->length) / double(train->fullLength) : 0.0;
        for (uint32_t k = 0; k < n; k++) {
            uint64_t c = uint64_t(double(centreOffset(train, k)) * scale);
            if (c > train->head) continue;
            float at[4];
            trainGetPosition4(train, train->head - c, at);
            V4 s = cgvViewProject(V4{at[0], at[1], at[2], at[3]}, view);
            float nx = (s.x - W / 2) * 2 / W, ny = (s.y - H / 2) * 2 / H;
            float q = nx * nx + ny * ny;
            if (!(q < FAR)) continue;
            if (q < g) {
                g = q;
                gx = nx;
            }
            const RailVehicleTypeInfo *r = railVehicleTypeInfo(trainGetVehicle(train, k)->type);
            if (r && r->motor == RAIL_MOTOR_COMBUSTION && q < f) {
                f = q;
                fx = nx;
            }
            if (r && r->motor == RAIL_MOTOR_ELECTRIC && q < e) {
                e = q;
                ex = nx;
            }
        }
        factor = float(1.0 / vsGet(view->zoom));
        uint64_t M = train->length < 0x200000u ? train->length : 0x200000u;
        uint64_t end = cgvPathLength(train->path) + train->length;
        if (M > 0 && train->head < M) factor *= float(double(train->head) / double(M));
        else if (M > 0 && train->head + M > end) factor *= float(double(end > train->head ? end - train->head : 0) / double(M));
        if (!(factor > 0.0f)) {
            submit();
            train->soundState = next;
            return;
        }
    }
    // Rails, and the brakes as braking begins.
    if (g < FAR && S > 0) {
        float weight = weightOf(g);
        if ((train->phase == TRAIN_PHASE_BRAKING || train->phase == TRAIN_PHASE_BRAKING_STOP) && P != 2)
            shot(p, SHOT_BRAKES, weight * 0.33f * factor, float(train->brakeStep) * 45.0f / float(S), gx / 1.5f);
        float t = float(S) * 10.0f / TWO20;
        float a = std::max(0.0f, (1.0f - t) * t);
        w.loops[LOOP_RAILS] = {1, weight * 3.0f * factor * a * a, float(S) * 361.45122f / 15.0f / TWO20, gx / 1.5f};
    }
    // The engines falling silent.
    if (P != 0 && S == 0) {
        float q = e <= f ? e : f, x = e <= f ? ex : fx;
        if (q < FAR) shot(p, SHOT_DIESEL_STOP, weightOf(q) * 0.3f * factor, randomPitch(), x / 1.5f);
    }
    if (S > 0 && f < FAR) {
        float weight = weightOf(f);
        if (P == 0) shot(p, SHOT_DIESEL_START, weight * 0.33f * factor, randomPitch(), fx / 1.5f);
        uint32_t top = train->combustionTopSpeed + (train->onHighSpeed ? uint32_t(TRAIN_SPEED_HIGH_BONUS) : 0u);
        if (S > top) {
            const float step = 1.0f / 180.0f;
            auto toward = [&](float &v, float goal) {
                v = v < goal ? std::min(goal, v + step) : std::max(goal, v - step);
            };
            toward(train->dieselThrottle, 0.5f);
            toward(train->dieselPitch, 0.75f);
        } else {
            train->dieselThrottle = std::cbrt(std::min(1.0f, float(S) * 16.0f / TWO20));
            train->dieselPitch =
                train->combustionTopSpeed ? float(S) * 1.5f / float(train->combustionTopSpeed) + 0.5f : 1.0f;
        }
        w.loops[LOOP_DIESEL] = {1, weight * 0.1f * factor * train->dieselThrottle, train->dieselPitch, fx / 1.5f};
    }
    if (e < FAR && S > 0) {
        float weight = weightOf(e);
        if (P == 0) shot(p, SHOT_ELECTRIC_START, weight * 0.1f * factor, randomPitch(), ex / 1.5f);
        w.loops[LOOP_ELECTRIC] = {1, weight * 0.2f * factor * std::min(1.0f, float(S) * 64.0f / TWO20),
                                  float(S) * 24.0f / TWO20 + 0.5f, ex / 1.5f};
    }
    submit();
    train->soundState = next;
}

}  // namespace

void trainSoundPass(Train *train) {
    uint32_t S = train->speed;
    uint32_t next = S == 0 ? 0 : (train->phase == TRAIN_PHASE_BRAKING || train->phase == TRAIN_PHASE_BRAKING_STOP) ? 2 : 1;
    // Without audio (a server, the benchmark, the tests) only the state moves on.
    if (!audible(&sounds.rails) || !audioPresent()) {
        train->soundState = next;
        return;
    }
    soundPassHeard(train, next);
}
