// The SPIR-V Tools timer functions Debian's libshaderc refers to but neither it nor the static SPIR-V Tools
// archives define. This module is loaded with its symbols exported before libshaderc, together with the
// glslang archives it is linked from.
//
// The optimiser creates one timer per pass and reports through it only when a time report is asked for,
// which the device never does (no report stream), so every function here does nothing. The class mirrors
// the layout the optimiser was built with: its size (the optimiser allocates the object itself), Stop()
// in the second slot and the deleting destructor in the tenth.
#include <cstddef>
#include <ostream>

namespace spvtools::utils {

class Timer
{
public:
  virtual void Start();
  virtual void Stop();
  virtual void Report(const char* tag);
  virtual double CPUTime();
  virtual double WallTime();
  virtual double UserTime();
  virtual double SystemTime();
  virtual long RSS() const;
  virtual ~Timer();

private:
  std::ostream* m_report_stream;
  unsigned char m_state[0x180 - sizeof(void*) * 2];
};
static_assert(sizeof(Timer) == 0x180);

void Timer::Start()
{
}

void Timer::Stop()
{
}

void Timer::Report(const char*)
{
}

double Timer::CPUTime()
{
  return -1.0;
}

double Timer::WallTime()
{
  return -1.0;
}

double Timer::UserTime()
{
  return -1.0;
}

double Timer::SystemTime()
{
  return -1.0;
}

long Timer::RSS() const
{
  return -1;
}

Timer::~Timer() = default;

void PrintTimerDescription(std::ostream*, bool)
{
}

} // namespace spvtools::utils
