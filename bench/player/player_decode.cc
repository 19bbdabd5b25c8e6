// Decodes a whole file through the player engine's decoder, scaling and
// resampling code as fast as it can, and times ffmpeg on the same file
// (plain decoding, and with the same conversions).
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "convert.h"
#include "engine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// One timed pass over the file: the video frames that were scaled, and the wall time in seconds.
struct Result {
  long frames = 0;
  double seconds = 0;
};

// Monotonic microseconds turned into seconds; only differences between two readings mean anything.
double now() { return g_get_monotonic_time() / 1e6; }

// Takes every frame the decoder can give right now. The loop ends on any negative return, be it a
// need for more input, the end of the stream or an error. The one frame is reused, so the callback
// must not keep it after returning.
void drain(AVCodecContext *dec, AVFrame *frame, const std::function<void(AVFrame *)> &use) {
  while (avcodec_receive_frame(dec, frame) >= 0) {
    use(frame);
    av_frame_unref(frame);
  }
}

// The clock covers opening, probing, decoding, converting and the release of everything, to be
// comparable with a whole ffmpeg process. A missing stream or decoder leaves its pointer null and
// that stream is skipped.
bool engine_decode(const std::string &path, Result *out) {
  double t0 = now();
  AVFormatContext *f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(f, nullptr);
  int v = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // The video stream is passed as the related one, so audio of the same program is preferred.
  int a = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
  AVCodecContext *vd = v >= 0 ? open_decoder(f->streams[v]) : nullptr;
  AVCodecContext *ad = a >= 0 ? open_decoder(f->streams[a]) : nullptr;
  SwsContext *sws = nullptr;
  FrameSlot slot;
  AudioConverter conv;
  AVFrame *frame = av_frame_alloc();
  AVPacket *pkt = av_packet_alloc();
  // Only frames that were really scaled count. The scaler context and the slot are kept across
  // frames.
  auto video = [&](AVFrame *fr) {
    if (scale_into_slot(&sws, fr, &slot, 0, 0)) out->frames++;
  };
  auto audio = [&](AVFrame *fr) { convert_audio(&conv, fr, 1.0); };
  while (av_read_frame(f, pkt) >= 0) {
    if (vd && pkt->stream_index == v && avcodec_send_packet(vd, pkt) >= 0) drain(vd, frame, video);
    if (ad && pkt->stream_index == a && avcodec_send_packet(ad, pkt) >= 0) drain(ad, frame, audio);
    av_packet_unref(pkt);
  }
  // A null packet puts the decoder into draining mode, which releases the frames it still holds
  // back for reordering. Without it the last pictures would be missing from the count.
  if (vd && avcodec_send_packet(vd, nullptr) >= 0) drain(vd, frame, video);
  if (ad && avcodec_send_packet(ad, nullptr) >= 0) drain(ad, frame, audio);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  sws_freeContext(sws);
  g_free(slot.pixels);
  avcodec_free_context(&vd);
  avcodec_free_context(&ad);
  avformat_close_input(&f);
  out->seconds = now() - t0;
  return true;
}

// True only when the child started and also exited with status 0. Its standard error is captured
// and handed to err when the caller wants it.
bool run(const std::vector<std::string> &args, std::string *err = nullptr) {
  std::vector<char *> argv;
  // The pointers borrow from args, which outlives the synchronous call.
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  gint status = 0;
  g_autofree char *errtext = nullptr;
  bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &errtext,
                         &status, nullptr) &&
            g_spawn_check_wait_status(status, nullptr);
  if (err && errtext) *err = errtext;
  return ok;
}

// The middle of three wall times, so one slow run does not count; -1 as soon as a run fails.
double median_run(const std::vector<std::string> &args) {
  std::vector<double> t;
  for (int i = 0; i < 3; i++) {
    double t0 = now();
    if (!run(args)) return -1;
    t.push_back(now() - t0);
  }
  std::sort(t.begin(), t.end());
  return t[1];
}

void print(const char *name, long frames, double seconds) {
  printf("%s: %ld frames, %.3f s, %.1f frames/s\n", name, frames, seconds, seconds > 0 ? frames / seconds : 0);
}

std::string make_sample(const std::string &dir) {
  std::string path = dir + "/sample.mp4";
  std::string err;
  if (!run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=20",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "libx264", "-pix_fmt",
            "yuv420p", "-c:a", "aac", "-shortest", path},
           &err)) {
    fprintf(stderr, "player-decode: cannot make the sample: %s\n", err.c_str());
    return "";
  }
  return path;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir, path;
  if (argc > 1) {
    path = argv[1];
  } else {
    g_autofree char *d = g_dir_make_tmp("player-decode-XXXXXX", nullptr);
    if (!d) return 1;
    dir = d;
    path = make_sample(dir);
    if (path.empty()) return 1;
  }
  std::vector<Result> runs(3);
  for (Result &r : runs)
    if (!engine_decode(path, &r)) {
      fprintf(stderr, "player-decode: %s: cannot open\n", path.c_str());
      return 1;
    }
  // Sorted by time, the middle run supplies both the seconds and the frame count.
  std::sort(runs.begin(), runs.end(), [](const Result &a, const Result &b) { return a.seconds < b.seconds; });
  const Result &eng = runs[1];
  double plain = median_run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  double same = median_run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf", "scale=flags=bilinear,format=bgra",
                            "-af", "aresample=48000,aformat=sample_fmts=s16:channel_layouts=stereo", "-f", "null", "-"});
  print("engine", eng.frames, eng.seconds);
  // ffmpeg's own frame count is not read, so the engine's count stands in for the same file: 600
  // frames in 2 s print as 300.0 frames/s. A failed run arrives as -1 s and prints a rate of 0.
  print("ffmpeg (plain decoding)", eng.frames, plain);
  print("ffmpeg (same conversions)", eng.frames, same);
  // Above 1 the engine took longer: 3 s against 2 s gives 1.50.
  printf("engine/ffmpeg (same conversions) ratio: %.2f\n", same > 0 ? eng.seconds / same : 0);
  // dir is set only for a generated sample, so a file named by the user is left alone. The sample
  // goes first, since g_rmdir removes only empty directories.
  if (!dir.empty()) {
    g_remove(path.c_str());
    g_rmdir(dir.c_str());
  }
  return plain < 0 || same < 0 ? 1 : 0;
}
