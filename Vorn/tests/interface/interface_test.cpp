// The exported interface of the two libraries. This program is linked against the shared
// libraries themselves, and takes the address of every function (and hook and table) of their
// interface: when a change drops one, or makes it a header's inline function only, this
// program no longer links, or finds the name answered by a copy of its own instead of the
// library's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioStream.h"
#include "Vorn/src/Disposable.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Format.h"
#include "Vorn/src/GL/Mesh.h"
#include "Vorn/src/GL/ModelBuilder.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/BinTree.h"
#include "Vorn/src/ds/BitSet.h"
#include "Vorn/src/ds/InstanceList.h"
#include "Vorn/src/ds/LHMap.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/format/BVH.h"
#include "Vorn/src/format/ConfigFile.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/format/TextFile.h"
#include "Vorn/src/math/Color.h"
#include "Vorn/src/math/Matrix.h"
#include "Vorn/src/math/Noise.h"
#include "Vorn/src/math/Vector.h"
#include "Vorn/src/res/Resource.h"
#include "Vorn/src/tk/Clipboard.h"
#include "Vorn/src/tk/Input.h"
#include "Vorn/src/tk/RateLimiter.h"
#include "tarnwell_audio/src/ta_biquad.h"
#include "tarnwell_audio/src/ta_dsp.h"
#include "tarnwell_audio/src/ta_reverb.h"
#include "tarnwell_audio/src/ta_ris.h"
#include "tarnwell_audio/src/tarnwell_audio.h"

namespace {

struct Entry {
    const char *name;
    const void *address;
};

// A function's address (one of a library's functions, never a copy of the program's own).
#define FN(f) Entry{#f, reinterpret_cast<const void *>(&f)}
// A variable's: a hook or a table.
#define VAR(v) Entry{#v, static_cast<const void *>(&v)}

// The framework: allocation, exceptions, disposables, strings and paths, numbers, streams and
// files, the containers, maths and colour, reflection and configuration files; then the media:
// textures, meshes and model builders, images, fonts and text, meshes and skeletons, audio,
// input, the clipboard, pacing and resources.
const Entry vornFunctions[] = {
    FN(initMemoryAllocationRecorder),
    FN(exceptionInit), FN(exceptionStackGet), FN(exceptionBeginTry), FN(exceptionCheckTry), FN(exceptionCheckTypes),
    FN(exceptionExitTry), FN(exceptionLeaveTry), FN(exceptionAddFinalizer), FN(exceptionThrow), FN(exceptionRethrow),
    FN(exceptionPrintEx), FN(exceptionFilePrintEx), FN(exceptionStrPrintEx), FN(exceptionFilePrint),
    FN(exceptionPrint), FN(exceptionStrPrint),
    FN(disposableInitL), FN(dispose), FN(listenerAdd), FN(bindDisposal), FN(clearOnDispose), FN(delOnDispose),
    FN(strClnL), FN(strNextLine), FN(pathDown), FN(pathUp), FN(utf8Decode), FN(errnoStr),
    FN(parseInt), FN(parseFloat), FN(limDblStr),
    FN(fileInputStream), FN(fileOutputStream), FN(memoryInputStream), FN(memoryOutputStream),
    FN(inputStreamReadFullyL), FN(dirOpen), FN(fileExists), FN(dirCreate), FN(lfprintln),
    // aList
    FN(aListInit), FN(aListNew), FN(aListUninit), FN(aListDel), FN(aListClear), FN(aListSetCapacity),
    FN(aListEnsureCapacity), FN(aListAdd), FN(aListInsert), FN(aListRemove), FN(aListIndexOfV),
    FN(aListIndexOfI), FN(aListIndexOfF),
    // pList
    FN(pListInit), FN(pListNew), FN(pListUninit), FN(pListDel), FN(pListUninitAndGet), FN(pListDelAndGet),
    FN(pListClear), FN(pListSetCapacity), FN(pListEnsureCapacity), FN(pListTail), FN(pListAdded),
    FN(pListInsertV), FN(pListAddV), FN(pListDuplicate), FN(pListRemove), FN(pListRemoveN), FN(pListNullify),
    FN(pListIndexOf),
    // lhMap
    FN(lhMapHashDJB2), FN(lhMapHashDJB2Len), FN(lhMapHashRef), FN(lhMapEqualsRef), FN(lhMapEqualsStr),
    FN(lhMapRefStr), FN(lhMapUnrefDel), FN(lhMapInit), FN(lhMapNew), FN(lhMapUninit), FN(lhMapDel),
    FN(lhMapClear), FN(lhMapGetEntry), FN(lhMapContains), FN(lhMapGet), FN(lhMapValidateEntry), FN(lhMapPut),
    FN(lhMapSetValue), FN(lhMapRemove), FN(lhMapRemoveEntry),
    // binTree
    FN(binTreeCompareRef), FN(binTreeCompareSigned), FN(binTreeCompareStr), FN(binTreeRefStr),
    FN(binTreeUnrefDel), FN(binTreeInit), FN(binTreeNew), FN(binTreeUninit), FN(binTreeDel), FN(binTreeClear),
    FN(binTreeGetNode), FN(binTreeContains), FN(binTreeGet), FN(binTreeValidateNode), FN(binTreePut),
    FN(binTreeSetValue), FN(binTreeRemove), FN(binTreeNext),
    // bitSet
    FN(bitSetInit), FN(bitSetNew), FN(bitSetUninit), FN(bitSetDel), FN(bitSetGet), FN(bitSetSet),
    FN(bitSetClear), FN(bitSetResize), FN(bitSetPopCount), FN(bitSetFind),
    // instanceList
    FN(instanceListInit), FN(instanceListAdd), FN(instanceListRemove), FN(instanceListPrefetch),
    FN(instanceListBeginBatch), FN(instanceListEndBatch), FN(instanceListOnDispose), FN(instanceListRun),
    FN(instanceListRunEach),
    // m3
    FN(m3Load), FN(m3LoadIdentity), FN(m3LoadUniformScaling), FN(m3LoadScaling), FN(m3LoadRotationX),
    FN(m3LoadRotationY), FN(m3LoadRotationZ), FN(m3LoadRotation), FN(m3LoadTranspose), FN(m3LoadInverse),
    FN(m3LoadProduct), FN(m3Mul), FN(m3ScaleUniform), FN(m3Scale), FN(m3RotateX), FN(m3RotateY), FN(m3RotateZ),
    FN(m3Rotate), FN(m3Transpose), FN(m3Invert), FN(m3MulVec), FN(m3ToAxisAngle), FN(m3ComputeAxisAngle),
    FN(m3Slerp), FN(m3Orthonormalize),
    // m4
    FN(m4Load), FN(m4Load4), FN(m4LoadIdentity), FN(m4LoadTranslation), FN(m4LoadTranslationV2),
    FN(m4LoadTranslationV3), FN(m4LoadTranslationV4), FN(m4LoadUniformScaling), FN(m4LoadScaling),
    FN(m4LoadRotationX), FN(m4LoadRotationY), FN(m4LoadRotationZ), FN(m4LoadRotation), FN(m4LoadOrtho),
    FN(m4LoadPerspective), FN(m4LoadFrustum), FN(m4LoadLookAt), FN(m4LoadTranspose), FN(m4LoadInverseAffine),
    FN(m4LoadInverse), FN(m4LoadProduct), FN(m4Mul), FN(m4Translate), FN(m4TranslateV2), FN(m4TranslateV3),
    FN(m4TranslateV4), FN(m4ScaleUniform), FN(m4Scale), FN(m4RotateX), FN(m4RotateY), FN(m4RotateZ),
    FN(m4Rotate), FN(m4Ortho), FN(m4Perspective), FN(m4Frustum), FN(m4LookAt), FN(m4Transpose), FN(m4Invert),
    FN(m4InvertAffine), FN(m4MulPos), FN(m4MulDir), FN(m4MulVec),
    // v2, v3
    FN(v2NormdDef), FN(v2NormDef), FN(v2AimedDef), FN(v2AimDef), FN(v2Rotated), FN(v2Rotate), FN(v2Tweaked),
    FN(v2Tweak), FN(v2Accelerated), FN(v2Accelerate), FN(v2MultipleOf), FN(v2StrExt),
    FN(v3NormdDef), FN(v3NormDef), FN(v3AimedDef), FN(v3AimDef), FN(v3Tweaked), FN(v3Tweak), FN(v3Accelerated),
    FN(v3Accelerate), FN(v3Orthonormd), FN(v3Orthonorm), FN(v3MultipleOf), FN(v3StrExt),
    // argb, and the colour spaces and noise
    FN(argbL), FN(argbI), FN(argbLA), FN(argbLP), FN(argbMix), FN(argbMod), FN(argbModL), FN(argbModA),
    FN(argbModLA), FN(argbModLP), FN(argbAdd), FN(argb2r8), FN(argb2g8), FN(argb2b8), FN(argb2a8), FN(argb2rf),
    FN(argb2gf), FN(argb2bf), FN(argb2af), FN(argb2rgba), FN(argb2rgb), FN(argb2l),
    FN(rgb2hsl), FN(hsl2rgb), FN(linearCoherentNoise),
    FN(kivGetDeclarationExt), FN(kivGetPtr), FN(kivGetAttribute),
    FN(configFileRead), FN(configFileWrite), FN(txtRead),
    // media
    FN(texInit), FN(texImage), FN(texBind), FN(meshInitN), FN(modelBuilderInitN), FN(mbVertex),
    FN(pngInitFile), FN(pngConvert), FN(texImagePNG),
    FN(bmfInitFile), FN(bmfTextInit), FN(bmfTextRender),
    FN(ovoInit), FN(restArmatureInit), FN(poseArmatureInit),
    FN(audioInit), FN(audioTerminate), FN(soundInit), FN(soundPlay), FN(soundLoop), FN(soundStop),
    FN(soundVolume), FN(soundFrequency), FN(soundPan), FN(musicPlay), FN(musicStop), FN(musicPause),
    FN(musicVolume), FN(midiInputFile), FN(wavInputFile), FN(oggInputFile),
    FN(inputRegister), FN(inputSwap), FN(vornClipboardTextGet), FN(rateLimiterRun), FN(rateMeasurementRun),
    FN(resourceLoad), FN(resourcePath), FN(textureLoadPNG),
};

// The allocation hooks and the input state are variables of the framework.
const Entry vornVariables[] = {
    VAR(omalloc), VAR(ocalloc), VAR(orealloc), VAR(ofree), VAR(vkState), VAR(mbState),
};

// The audio engine: start and stop, dispatchers and messages, devices and backends, machines,
// playback and parameters, sample formats and dither, offline rendering, signal processing with
// its virtual machine, the biquad filters and the reverb.
const Entry engineFunctions[] = {
    FN(taGetVersion), FN(taInitialize), FN(taUninitialize), FN(taGetErrorString), FN(taSleep),
    FN(taIsLittleEndian),
    FN(taGetBackendName), FN(taGetBackendError), FN(taRefreshDeviceList), FN(taGetDeviceCount),
    FN(taGetDefaultDevice), FN(taGetDeviceName), FN(taGetDeviceID), FN(taGetDeviceBackend),
    FN(taNewThreadSafeDispatcher), FN(taNewThreadUnsafeDispatcher),
    FN(taSendUpMessage), FN(taSendDownMessage), FN(taFlushUpQueueImpl), FN(taFlushDownQueueImpl),
    FN(taFlushDownQueue), FN(taFlushDeviceEventsImpl), FN(taDeferredFree),
    FN(taNewMonoSoundModel), FN(taNewStereoSoundModel),
    FN(taNewSink), FN(taOpenSink), FN(taDeleteSink), FN(taGetSinkError), FN(taGetSampleRate),
    FN(taGetSpeakerCount), FN(taNewMixer), FN(taDeleteMixer), FN(taNewSampler), FN(taDeleteSampler),
    FN(taDeleteMachine), FN(taSourceConnect), FN(taSourceDisconnect), FN(taResetDestinationFunc),
    FN(taSetGain), FN(taSetFrequency),
    FN(taEnqueueClip), FN(taClearClipQueue), FN(taPlay), FN(taEnsurePlaying), FN(taPlayAt), FN(taPlayReset),
    FN(taStop), FN(taPause), FN(taResume), FN(taGetState), FN(taGetClipQueueSize), FN(taGetProcessedClips),
    FN(taSetLooping), FN(taGetLooping), FN(taSetLoopStart), FN(taGetLoopStart), FN(taSetInterpolation),
    FN(taGetInterpolation), FN(taSetChannelMatrix), FN(taClearChannelMatrix),
    FN(taGetSampleFormatName), FN(taGetSampleSize), FN(taByteSwap), FN(taInitializeTriangularDitherState),
    FN(taGenerate16BitTriangularDither), FN(taGenerateFloatTriangularDither), FN(taSelectConverter),
    FN(taOpenSinkOffline), FN(taRenderSinkOffline), FN(taSyncSink),
    FN(taGetDSPVersion), FN(taSetDSP), FN(taSendDSPMessage), FN(taGetDSPError), FN(taDSPAddResource),
    FN(taGetDSPErrorString), FN(taGetDSPRoutineName), FN(taDSPDispatchInterrupt), FN(taDSPInitResources),
    FN(taDSPFreeResources),
    FN(risNewVM), FN(risDeleteVM), FN(risReset), FN(risOnInterrupt), FN(risRun), FN(risStackCount),
    FN(risStackPush), FN(risStackPop), FN(risMemory), FN(risMemoryRange), FN(risGetRegister), FN(risSetRegister),
    FN(sf_state_reset), FN(sf_biquad_process), FN(sf_lowpass), FN(sf_highpass), FN(sf_bandpass), FN(sf_notch),
    FN(sf_allpass), FN(sf_peaking), FN(sf_lowshelf), FN(sf_highshelf),
    FN(fv_rm_size), FN(fv_rm_init), FN(fv_rm_process), FN(fv_rm_setroomsize), FN(fv_rm_getroomsize),
    FN(fv_rm_setdamp), FN(fv_rm_getdamp), FN(fv_rm_setwet), FN(fv_rm_getwet), FN(fv_rm_setdry), FN(fv_rm_getdry),
    FN(fv_rm_setwidth), FN(fv_rm_getwidth), FN(fv_rm_setmode), FN(fv_rm_getmode), FN(fv_rm_mute),
    FN(_fv_rm_update), FN(fv_c_init), FN(fv_c_setbuffer), FN(fv_c_mute), FN(fv_c_setdamp), FN(fv_c_getdamp),
    FN(fv_c_setfeedback), FN(fv_c_getfeedback), FN(fv_ap_init), FN(fv_ap_setbuffer), FN(fv_ap_mute),
    FN(fv_ap_setfeedback), FN(fv_ap_getfeedback),
};

// The engine's replaceable hooks and global tables.
const Entry engineVariables[] = {
    VAR(taMalloc), VAR(taRealloc), VAR(taFree), VAR(taPrint),
    VAR(taDispatcher), VAR(taBackendList), VAR(taDeviceList), VAR(taSinkList), VAR(taBackendOrder),
    VAR(taFallbackBackend), VAR(taRescanBackend), VAR(taConverters), VAR(taDSPInterruptCallbacks),
};

#ifndef _WIN32
// The file of the shared object that holds the address, or "" when none does.
std::string objectOf(const void *address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

bool endsWith(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}
#endif

// Every function is the shared library's own: a function that became a header's inline
// function only would be answered here by the program's copy. (The program is position-
// independent, so a function's address is where the library has it. The Windows build links
// the framework into its programs and the engine as a DLL: there the link alone holds the
// names.)
void expectFrom(const Entry *entries, size_t count, const char *library) {
    for (size_t i = 0; i < count; i++) {
        ASSERT_NE(entries[i].address, nullptr) << entries[i].name;
#ifndef _WIN32
        std::string object = objectOf(entries[i].address);
        EXPECT_TRUE(endsWith(object, library)) << entries[i].name << " is in " << object << ", not " << library;
#else
        (void)library;
#endif
    }
}

}  // namespace

TEST(ExportedInterface, EveryFrameworkFunctionIsTheLibrarys) {
    expectFrom(vornFunctions, sizeof vornFunctions / sizeof vornFunctions[0], "libVorn.so");
    for (const Entry &e : vornVariables) EXPECT_NE(e.address, nullptr) << e.name;
}

TEST(ExportedInterface, EveryEngineFunctionIsTheLibrarys) {
    expectFrom(engineFunctions, sizeof engineFunctions / sizeof engineFunctions[0], "libtarnwell_audio.so");
    for (const Entry &e : engineVariables) EXPECT_NE(e.address, nullptr) << e.name;
}
