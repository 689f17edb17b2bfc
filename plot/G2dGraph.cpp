/*
 * Stacks channels into one off-screen bitmap, plays queued samples into them at a smoothed pace
 * and copies the picture to a canvas. QueueSamples fills pending_ and lets EstimateRate measure
 * the pace; Tick moves playbackPosition_ by that pace, hands the samples it has passed to the
 * channels and paints. Compose has the channels draw into bitmap_ and gathers what changed in
 * damage_. Layout must come before the first paint, since it names the canvas and creates the
 * bitmap. The lock is recursive because locked methods call one another, as Tick calls Paint.
 */
#include "plot/G2dGraph.h"

#include "plot/G2dUtil.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kMaxBitmapPixels = 10000000.0;
constexpr int kMaxPendingEntries = 5000;
constexpr double kNoPendingTime = -1e9;

}  // namespace

G2dGraph::G2dGraph(const MClock& clock) : clock_(clock) {}

G2dGraph::~G2dGraph() = default;

G2dChannel& G2dGraph::AddChannel(const MString& title) {
  // Locked although it belongs to the owner: a device thread may be queueing.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto* channel = new G2dChannel(title);
  channels_.Add(channel);
  return *channel;
}

G2dChannel* G2dGraph::GetChannel(int index) const { return channels_[index]; }

void G2dGraph::Layout(QPaintDevice* canvas, int dpi, double yMmPerUnit, double xMmPerUnit,
                      const QRect& rect) {
  if (canvas == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  canvas_ = canvas;
  targetRect_ = rect;
  // Kept as asked for, before any reduction: SetSpan hands it to Layout again, and a reduced value
  // would be reduced once more at each call.
  requestedDpi_ = dpi;
  int width = std::max(0, rect.width());
  int height = std::max(0, rect.height());
  int effectiveDpi = dpi;
  const double area = static_cast<double>(canvas->width()) * canvas->height();
  if (area > kMaxBitmapPixels) {
    // The square root spreads the reduction over both sides. A canvas of 5000 by 8000 has
    // 40,000,000 pixels, so k is 0.5: a rect of 4000 by 6000 at 600 dpi becomes 2000 by 3000 at
    // 300 dpi, and the millimetre grid stays in proportion.
    const double k = std::sqrt(kMaxBitmapPixels / area);
    width = static_cast<int>(width * k);
    height = static_cast<int>(height * k);
    effectiveDpi = static_cast<int>(dpi * k);
  }
  dpi_ = effectiveDpi;
  if (width > 0 && height > 0) {
    bitmap_ = QImage(width, height, QImage::Format_RGB32);
    G2dSetImageDpi(bitmap_, dpi_);
    bitmap_.fill(Qt::white);
  } else {
    bitmap_ = QImage();
  }
  xMmPerUnit_ = xMmPerUnit;
  yMmPerUnit_ = yMmPerUnit;

  const int n = channels_.Count();
  if (n > 0) {
    const int a = height / n;
    QImage* image = bitmap_.isNull() ? nullptr : &bitmap_;
    for (int i = 0; i < n; ++i) {
      G2dChannel& channel = *channels_[i];
      G2dGrid& grid = channel.Grid();
      grid.labelsLeft = labelsLeft;
      grid.labelsRight = labelsRight;
      grid.labelsTop = i == 0 && labelsTop;
      grid.labelsBottom = i == n - 1 && labelsBottom;
      const int top = i * (a + 1);
      channel.Layout(image, QRect(0, top, width, a + 1), dpi_, xMmPerUnit, yMmPerUnit);
    }
  }

  gridDirty_ = false;
  ForgetPlayback();
  // Zero marks the store as unused: Tick does nothing, PendingCount reports 0, and the next
  // accepted QueueSamples throws the old samples away before storing new ones.
  pendingCapacity_ = 0;
  for (int i = 0; i < n; ++i) {
    channels_[i]->Reset();
    channels_[i]->Draw();
  }
  // A new bitmap: the widget shows none of it yet.
  std::vector<QRect> ignored;
  for (int i = 0; i < n; ++i) channels_[i]->TakeDamage(&ignored);
  damage_ = QRegion(bitmap_.rect());
}

// Works by a fresh Layout, so changing the span also resets the channels and drops the pending
// samples and the playback.
void G2dGraph::SetSpan(double xUnits, double yUnits) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int n = channels_.Count();
  if (n == 0 || canvas_ == nullptr) return;
  // A negative or NaN span would give scales that no drawing step can use.
  if (!(xUnits > 0) || !(yUnits > 0)) return;
  const double pxPerMm = channels_[0]->PixelsPerMm();
  if (!(pxPerMm > 0)) return;
  // Pixels per unit divided by pixels per millimetre: 800 pixels for 10 units are 80 per unit,
  // which at 4 pixels per millimetre makes 20 mm.
  const double xMm = (bitmap_.width() / xUnits) / pxPerMm;
  const double yMm = ((bitmap_.height() / n) / yUnits) / pxPerMm;
  Layout(canvas_, requestedDpi_, yMm, xMm, targetRect_);
}

void G2dGraph::SetZeroLine(int align, double originValue) {
  for (int i = 0; i < channels_.Count(); ++i) channels_[i]->Grid().SetZeroLine(align, originValue);
  // The zero line and the Y labels live on the overlay.
  gridDirty_ = true;
}

void G2dGraph::SetScrollMode(int mode, double gapMm) {
  const double g = (mode == kG2dScroll || mode == kG2dSweep) ? gapMm : 0.0;
  for (int i = 0; i < channels_.Count(); ++i) {
    G2dChannel& channel = *channels_[i];
    channel.mode = mode;
    channel.gap = static_cast<int>(std::max(1.0, g * channel.PixelsPerMm()));
  }
}

void G2dGraph::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ForgetPlayback();
  pendingCapacity_ = 0;
  ResetChannels();
}

void G2dGraph::AddPoint(int channel, double x, double y) {
  if (G2dChannel* c = channels_[channel]) c->AddPoint(x, y);
}

void G2dGraph::AddPoints(int channel, const double* xs, int count, const double* ys) {
  if (G2dChannel* c = channels_[channel]) c->AddPoints(xs, count, ys);
}

// Zero in lastRateTime_ makes the next EstimateRate start anew, and zero in lastTickTime_ makes
// the next step of Tick span the whole clock value. playbackPosition_ is left alone because
// EstimateRate sets it when it starts anew.
void G2dGraph::ForgetPlayback() {
  lastDataTime_ = 0.0;
  lastRateTime_ = 0.0;
  rate_ = 0.0;
  lastTickTime_ = 0.0;
}

void G2dGraph::ResetChannels() {
  for (int i = 0; i < channels_.Count(); ++i) channels_[i]->Reset();
}

void G2dGraph::QueueSamples(int channel, const double* times, int count, const double* values) {
  if (count <= 0 || times == nullptr || values == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int n = channels_.Count();
  if (channel < 0 || channel >= n) return;
  // The display cannot keep up: start anew rather than fall further behind.
  if (pendingCapacity_ > kMaxPendingEntries) pendingCapacity_ = 0;
  if (pendingCapacity_ == 0) {
    // A value above zero marks the store as in use, and 1 is small enough that the first batch
    // makes room: 10 samples lead to a capacity of 110.
    pendingCapacity_ = 1;
    pending_.assign(static_cast<size_t>(n), Pending{});
    for (Pending& p : pending_) p.newest = kNoPendingTime;
  }
  if (static_cast<int>(pending_.size()) < n) pending_.resize(static_cast<size_t>(n));

  Pending& store = pending_[static_cast<size_t>(channel)];
  // A batch that starts before the newest stored time is taken as a restart. The old samples go,
  // because Tick walks the list in time order and stops at the first sample it has not reached.
  if (store.newest > times[0]) store.samples.clear();
  const long long needed = static_cast<long long>(store.samples.size()) + count;
  if (needed >= pendingCapacity_) {
    pendingCapacity_ = static_cast<int>(std::min<long long>(needed + 100, 1 << 30));
    for (Pending& p : pending_) p.samples.reserve(static_cast<size_t>(pendingCapacity_));
  }
  for (int i = 0; i < count; ++i) store.samples.push_back({times[i], values[i]});
  store.newest = times[count - 1];

  // Waits for the last channel's batch: when callers queue from channel 0 upwards,
  // pending_[0].newest, which the estimate reads, belongs to the same round.
  if (channel == n - 1) EstimateRate();
}

// Rates are data time per unit of `now`: data that advance by 50 while `now` advances by 100 give
// w = 0.5. Calls within 50 of the last estimate are skipped, as short intervals measure poorly.
void G2dGraph::EstimateRate() {
  const double now = clock_.Micro() / 1000.0;
  if (!(now - lastRateTime_ > 50.0)) return;
  const double m = pending_[0].newest;
  if (m < lastDataTime_) {
    // A new time base: start the picture and the playback again.
    lastRateTime_ = 0.0;
    ResetChannels();
  }
  if (lastRateTime_ == 0.0) {
    // A starting rate far above a usual one, so that Tick runs straight to the newest sample. The
    // next estimate then normally finds b above 100 and adopts the measured rate.
    rate_ = 1000000.0;
    playbackPosition_ = m;
  } else if (m > lastDataTime_) {
    const double w = (m - lastDataTime_) / (now - lastRateTime_);
    const double b = rate_ / w;
    if (b > 100 || b < 0.01) {
      rate_ = w;
      playbackPosition_ = lastDataTime_;
    } else if (b > 0.1 && b < 10) {
      // Evens out irregular batches: a rate of 1.0 with a measured 1.2 becomes 1.02. The lag then
      // corrects drift: more than 300 behind speeds playback up by 1%, and having caught up slows
      // it by 2% so that it does not run dry.
      rate_ = 0.9 * rate_ + 0.1 * w;
      const double lag = (lastDataTime_ - playbackPosition_) / rate_;
      if (lag > 300) {
        rate_ *= 1.01;
      } else if (lastDataTime_ <= playbackPosition_) {
        rate_ *= 0.98;
      }
    } else {
      const double lag = (lastDataTime_ - playbackPosition_) / rate_;
      rate_ = lag > 1000 ? w : 0.99 * rate_ + 0.01 * w;
    }
  }
  lastDataTime_ = m;
  // Moved on even when no newer sample came, so that a pause in the data is not counted into the
  // next rate.
  lastRateTime_ = now;
}

void G2dGraph::Tick() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (pendingCapacity_ == 0 || channels_.Count() == 0 || pending_.empty()) return;
  const double micro = clock_.Micro();
  const auto now = static_cast<uint32_t>(micro > 0 ? static_cast<uint64_t>(micro / 1000.0) : 0);
  // Unsigned subtraction survives the 32-bit wrap: going from 4294967290 to 4 gives 10.
  const uint32_t elapsed = now - static_cast<uint32_t>(lastTickTime_);
  const double b = elapsed * rate_;
  if (b > 0) {
    // Channel 0 sets the end of the playback for the other channels too, however far their own
    // samples reach.
    playbackPosition_ = std::min(playbackPosition_ + b, pending_[0].newest);
    lastTickTime_ = now;
    const double position = playbackPosition_;
    const size_t n = std::min(pending_.size(), static_cast<size_t>(channels_.Count()));
    for (size_t c = 0; c < n; ++c) {
      std::vector<Sample>& samples = pending_[c].samples;
      if (samples.empty()) continue;
      G2dChannel& channel = *channels_[static_cast<int>(c)];
      size_t k = 0;
      while (k < samples.size() && samples[k].t < position) {
        channel.AddPoint(samples[k].t, samples[k].v);
        ++k;
      }
      if (k == samples.size()) {
        samples.clear();
        continue;
      }
      const Sample next = samples[k];
      if (next.t > position && k >= 1) {
        // The trace ends exactly at the playback time, between two samples.
        const Sample prev = samples[k - 1];
        if (prev.t != next.t) {
          // Linear interpolation: from 0 at time 10 to 5 at time 20, position 14 gives 2.
          channel.AddPoint(position,
                           prev.v + (next.v - prev.v) * (position - prev.t) / (next.t - prev.t));
        }
        samples.erase(samples.begin(), samples.begin() + static_cast<long>(k));
      } else {
        channel.AddPoint(next.t, next.v);
        if (k >= 1) samples.erase(samples.begin(), samples.begin() + static_cast<long>(k + 1));
      }
    }
  }
  Paint();
}

void G2dGraph::Compose() {
  const int n = channels_.Count();
  if (gridDirty_) {
    gridDirty_ = false;
    for (int i = 0; i < n; ++i) channels_[i]->Grid().DrawOverlay();
  }
  std::vector<QRect> rects;
  for (int i = 0; i < n; ++i) {
    channels_[i]->Draw();
    channels_[i]->TakeDamage(&rects);
  }
  const QRect all = bitmap_.rect();
  // The clip matters because the channel bands add up to more rows than the bitmap has: at height
  // 300, three bands of 101 rows end at row 302.
  for (const QRect& rect : rects) damage_ += rect.intersected(all);
}

QWidget* G2dGraph::CanvasWidget() const {
  if (canvas_ == nullptr || canvas_->devType() != QInternal::Widget) return nullptr;
  // Valid because devType() named a widget. The static_cast also adjusts the pointer, as
  // QPaintDevice is not the first base class of QWidget.
  return static_cast<QWidget*>(canvas_);
}

void G2dGraph::Paint() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (bitmap_.isNull() || canvas_ == nullptr) return;
  if (QWidget* widget = CanvasWidget()) {
    // Composed here rather than in the paint event, so that the widget repaints
    // (and the window system receives) only what changed: a sweep's strip
    // around its pen instead of the whole graph at every tick.
    Compose();
    composed_ = true;
    // One rectangle around the changes rather than their exact region: a paint
    // event clipped to a region of several rectangles makes the raster engine
    // give up its plain image copy for per-line blending, which Qt hands to its
    // thread pool in pieces for a tall strip; around a sweep's pen the
    // rectangle costs only a few pixels more.
    if (!damage_.isEmpty()) widget->update(damage_.boundingRect().translated(targetRect_.topLeft()));
    damage_ = QRegion();
    return;
  }
  // Someone else paints on the device; they call Paint(painter) themselves.
  if (canvas_->paintingActive()) return;
  QPainter painter(canvas_);
  if (!painter.isActive()) return;
  Paint(painter);
}

void G2dGraph::Paint(QPainter& painter) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (bitmap_.isNull() || canvas_ == nullptr) return;
  QWidget* widget = CanvasWidget();
  if (widget == nullptr || !composed_) {
    Compose();
    // The painter of a paint event reaches only the event's region; whatever
    // else changed is repainted by an update of its own.
    if (widget != nullptr && !damage_.isEmpty()) widget->update(damage_.translated(targetRect_.topLeft()));
    damage_ = QRegion();
  }
  // Holds for one paint event: the next one without a Paint() before it, such as an expose,
  // composes for itself.
  composed_ = false;
  painter.drawImage(targetRect_.topLeft(), bitmap_);
}

double G2dGraph::VisibleSpan() const {
  const G2dChannel* channel = channels_[0];
  if (channel == nullptr || channel->XScale() == 0) return 0.0;
  return channel->Width() / channel->XScale();
}

double G2dGraph::PixelsToUnits(double pixels, int channel) const {
  const G2dChannel* c = channels_[channel];
  if (c == nullptr || c->XScale() == 0) return 0.0;
  return pixels / c->XScale();
}

double G2dGraph::Rate() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return rate_;
}

double G2dGraph::PlaybackPosition() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return playbackPosition_;
}

int G2dGraph::PendingCapacity() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return pendingCapacity_;
}

int G2dGraph::PendingCount(int channel) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // With a capacity of zero, pending_ may still hold samples that the next batch will discard;
  // they are not counted.
  if (pendingCapacity_ == 0 || channel < 0 || channel >= static_cast<int>(pending_.size())) return 0;
  return static_cast<int>(pending_[static_cast<size_t>(channel)].samples.size());
}
