#pragma once
// The run's own files, log and browsers as the end writer reaches them, and the claim that lets
// one writer of the end go at a time: the run's own end, or a stop at once that takes it over.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/http_client.h"
#include "run/end_writer.h"
#include "run/id_queue.h"
#include "run/sessions.h"
#include "run/settings.h"

// A session's browser as a stop at once reaches it, over a connection of its own: the session's
// own connection may be in the middle of a request.
struct SideTarget {
  std::string id;
  unsigned short port = 0;  // the local driver's; unused with a remote server
};

// Where a stop at once reaches every session's browser: set when the sessions open, an entry
// changed when a browser is replaced, read only as a copy taken under its lock.
class SideTargets {
 public:
  struct Copy {
    std::vector<SideTarget> sides;  // by session
    std::optional<http::ServerAddress> remote;
  };
  void open(std::vector<SideTarget> sides, std::optional<http::ServerAddress> remote);
  // Session `i`'s browser is now the session `id`, behind the local driver at `port` if any.
  void replace(std::size_t i, const std::string& id, std::optional<unsigned short> port);
  Copy copy() const;

 private:
  mutable std::mutex lock_;  // guards sides_ and remote_
  std::vector<SideTarget> sides_;
  std::optional<http::ServerAddress> remote_;
};

// Who writes the run's end and how far it has come. One writer at a time: the run's own thread,
// until a stop at once takes the rest of the end over (never the other way back); the mode
// chosen by the last stop request. Every part of the browsers' stretch is written under the lock
// by the writer that owns the end then, and marked done there: a stop at once that takes the
// end over does only what is not yet done.
struct EndClaim {
  enum class Stage {
    open,      // nobody writes the end yet
    own,       // the run ends by itself without a record (a start-up failure after the sessions)
    files,     // the files of the record are being written
    browsers,  // the last entry, the alerts and the remote sessions' ending
    written,
  };
  std::mutex lock;  // guards everything below but `sides`
  std::condition_variable changed;
  Stage stage = Stage::open;
  bool at_once = false;     // a stop at once asked for no browser request without a deadline
  bool taken_over = false;  // the stop at once writes the rest of the end
  std::optional<EndRecord> record;  // the end being written, from the browsers on
  bool sessions_open = false;       // the browsers are up, the value file set up
  bool entry_written = false;       // the end's last entry is in the log
  std::vector<bool> told;           // by session: its alert shown, or its failure told
  bool remote_ended = false;        // the remote sessions were ended
  SideTargets sides;                // under a lock of its own
};

// The browsers are up and the value file is set up: a stop at once may write the run's record.
void sessions_opened(EndClaim& c, const Browsers& b, const RunSettings& settings);

// The run's own files and browsers. `idlist` is the ID list's path as the queue had it;
// `taking_over` is set for a stop at once that finishes an end the run began.
class RunEdges : public EndEdges {
 public:
  RunEdges(Browsers& b, IdQueue& q, const RunSettings& settings, EndClaim& claim,
           std::string idlist, bool closing = false, bool taking_over = false)
      : b_(b), q_(q), settings_(settings), claim_(claim), idlist_(std::move(idlist)),
        closing_(closing), taking_over_(taking_over) {}

  std::string failed_file(const std::vector<FailedRow>& rows) override;
  std::pair<std::string, std::size_t> resume_file(const std::vector<ResumeRows>& rows) override;
  void summary(bool stopped, EndMode mode) override;
  void report(const RunOutcome& outcome) override;
  bool files_written(const EndRecord& r) override;
  bool final_entry(bool is_error, int session, const std::string& text) override;
  bool alerts(const std::vector<std::string>& texts, EndMode mode, bool log_failures) override;
  bool end_remote_sessions(EndMode mode) override;
  void end_written() override;

 private:
  // Runs `write` under the claim's lock while this writer owns the end; false, with nothing run,
  // once a stop at once has taken the end over from it.
  template <class Write>
  bool owning(Write write);
  // Tells the operator that window `i` could not show `text`, as `failure` says.
  void not_shown(std::size_t i, const std::string& text, const std::string& failure,
                 bool log_failures);

  Browsers& b_;
  IdQueue& q_;
  const RunSettings& settings_;
  EndClaim& claim_;
  std::string idlist_;
  bool closing_;
  bool taking_over_;
};
