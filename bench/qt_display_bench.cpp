// Mouse moves through the display widget, with absolute pointer positions and in relative mode.
// The goal is at least 100 times what a 1000 Hz mouse sends, and no allocation per move: a counting
// operator new reports the allocations made inside the timed loop. Runs on Qt's offscreen platform.
#include "qt/displaywidget.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> s_counting{false};
std::atomic<u64> s_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
  if (s_counting.load(std::memory_order_relaxed))
    s_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
  std::free(p);
}

namespace {

void RunMoves(benchmark::State& state, bool relative)
{
  DisplayWidget widget;
  widget.setGeometry(0, 0, 640, 480);
  widget.show();
  QApplication::processEvents();
  widget.updateRelativeMode(relative);

  // Two alternating positions, so that every move differs from the last one (and from the anchor).
  const QPointF a(100.5, 100.5), b(300.25, 200.75);
  QMouseEvent move_a(QEvent::MouseMove, a, widget.mapToGlobal(a), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QMouseEvent move_b(QEvent::MouseMove, b, widget.mapToGlobal(b), Qt::NoButton, Qt::NoButton, Qt::NoModifier);

  // Straight into DisplayWidget::event, as the event loop delivers it (QObject::event is public).
  QObject* target = &widget;
  s_allocations = 0;
  s_counting = true;
  for (auto _ : state)
  {
    target->event(&move_a);
    target->event(&move_b);
  }
  s_counting = false;

  state.SetItemsProcessed(state.iterations() * 2);
  const double moves_per_second = static_cast<double>(state.iterations() * 2);
  state.counters["moves_per_s"] = benchmark::Counter(moves_per_second, benchmark::Counter::kIsRate);
  state.counters["x_1000Hz_mouse"] =
    benchmark::Counter(moves_per_second / 1000.0, benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(s_allocations.load());
  if (s_allocations.load() != 0)
    state.SkipWithError("mouse moves allocated");

  widget.updateRelativeMode(false);
  widget.setDestroying();
}

void BM_MouseMoveAbsolute(benchmark::State& state)
{
  RunMoves(state, false);
}
BENCHMARK(BM_MouseMoveAbsolute);

void BM_MouseMoveRelative(benchmark::State& state)
{
  RunMoves(state, true);
}
BENCHMARK(BM_MouseMoveRelative);

} // namespace
