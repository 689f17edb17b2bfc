// A graph drawn like chart paper: channels stacked vertically, each with a grid in
// true millimetres at the resolution it is laid out for, fed either directly
// (AddPoints, owner thread only) or through the pending-sample store (QueueSamples,
// any thread) that Tick plays back at the data's own smoothed pace.
//
// The canvas is any QPaintDevice (a widget, an image, a printer); it is not owned
// and must outlive the layout that names it. Paint() draws onto an image or
// printer at once; for a widget it composes the picture and schedules an update
// of just the part that changed, and the widget's paintEvent calls
// Paint(painter) with its own painter, which then only copies. A caller that
// already paints on the device (a report page) calls Paint(painter) as well.
//
// Layout, SetSpan, Clear, QueueSamples, Tick and Paint take the graph's lock;
// everything else belongs to the thread that owns the graph.
#pragma once

#include "core/Clock.h"
#include "core/MString.h"
#include "core/ObjectFactoryT.h"
#include "plot/G2dChannel.h"

#include <QImage>
#include <QRect>
#include <QRegion>

#include <mutex>
#include <vector>

class QPaintDevice;
class QPainter;
class QWidget;

class G2dGraph {
 public:
  // `clock` paces the playback and must outlive the graph.
  explicit G2dGraph(const MClock& clock = SystemClock());
  ~G2dGraph();
  G2dGraph(const G2dGraph&) = delete;
  G2dGraph& operator=(const G2dGraph&) = delete;

  // Which axis labels are drawn: left and right on every channel, top on the
  // first channel only, bottom on the last only. Applied at layout.
  bool labelsLeft = true;
  bool labelsRight = true;
  bool labelsTop = true;
  bool labelsBottom = true;

  G2dChannel& AddChannel(const MString& title);
  // Null for an index out of range.
  G2dChannel* GetChannel(int index) const;
  int ChannelCount() const { return channels_.Count(); }

  // Binds the graph to `canvas` at `rect` and `dpi`, sizes the bitmap (at most
  // 10,000,000 pixels of canvas: larger canvases reduce bitmap and resolution),
  // stacks the channels and redraws everything. Nothing without a canvas.
  void Layout(QPaintDevice* canvas, int dpi, double yMmPerUnit, double xMmPerUnit, const QRect& rect);
  // Scales so that `xUnits` fill the width and `yUnits` each channel's height,
  // then lays out again. Nothing before the first layout, without channels or
  // for a span that is not positive.
  void SetSpan(double xUnits, double yUnits);
  void SetZeroLine(int align, double originValue);
  // Mode of every channel, with a gap of gapMm (modes 1 and 2) or 1 pixel.
  void SetScrollMode(int mode, double gapMm);
  // Empties the curves, the pending samples and the playback.
  void Clear();
  // The overlays (fixed texts, labels) are redrawn at the next paint.
  void RequestGridRedraw() { gridDirty_ = true; }

  // Feeds points straight into a channel; a bad index is ignored.
  void AddPoint(int channel, double x, double y);
  void AddPoints(int channel, const double* xs, int count, const double* ys);

  // Queues samples for playback; safe from any thread. More than 5000 pending
  // entries mean the display cannot keep up: the next batch drops them all.
  void QueueSamples(int channel, const double* times, int count, const double* values);
  // Advances the playback by the time since the previous tick and paints.
  // Nothing (no paint either) while nothing was ever queued since the last clear.
  void Tick();

  // Composes every channel and copies the picture to the target; on a widget,
  // updates the part of the widget whose pixels changed since the last paint.
  void Paint();
  // The same onto a painter that is active on the target device. In a widget's
  // paint event after Paint() it only copies the composed picture; composing
  // there (an expose) also updates whatever changed beyond the event's region.
  void Paint(QPainter& painter);

  // X units across channel 0; 0 without channels.
  double VisibleSpan() const;
  // Pixels converted to X units of a channel; 0 for a bad index or no scale.
  double PixelsToUnits(double pixels, int channel) const;

  // --- State, for the views and the tests ---
  const QImage& Picture() const { return bitmap_; }  // the composed picture
  int Dpi() const { return dpi_; }
  int RequestedDpi() const { return requestedDpi_; }
  double XMmPerUnit() const { return xMmPerUnit_; }
  double YMmPerUnit() const { return yMmPerUnit_; }
  const QRect& TargetRect() const { return targetRect_; }
  bool GridDirty() const { return gridDirty_; }
  double Rate() const;
  double PlaybackPosition() const;
  int PendingCapacity() const;
  int PendingCount(int channel) const;

 private:
  struct Sample {
    double t;
    double v;
  };
  struct Pending {
    std::vector<Sample> samples;
    double newest = -1e9;
  };

  void ForgetPlayback();
  void ResetChannels();
  void EstimateRate();
  void Compose();
  QWidget* CanvasWidget() const;

  const MClock& clock_;
  mutable std::recursive_mutex lock_;
  ObjectFactoryT<G2dChannel> channels_;

  std::vector<Pending> pending_;
  int pendingCapacity_ = 0;
  double lastDataTime_ = 0.0;
  double lastRateTime_ = 0.0;
  double rate_ = 0.0;
  double lastTickTime_ = 0.0;
  double playbackPosition_ = 0.0;

  QPaintDevice* canvas_ = nullptr;
  QImage bitmap_;
  QRect targetRect_;
  int dpi_ = 96;
  int requestedDpi_ = 96;
  double xMmPerUnit_ = 1.0;
  double yMmPerUnit_ = 1.0;
  bool gridDirty_ = false;
  // Parts of the bitmap changed since a widget was last told to repaint them.
  QRegion damage_;
  // Paint() composed for the widget's next paint event, which need only copy.
  bool composed_ = false;
};
