// The state of the stand-in MediaInfo library, which a test reaches through
// the library's one extra export, StandIn_State.  The stand-in answers field
// queries from the table and records every call made to it.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct StandInState {
  std::mutex mutex;

  // What the stand-in answers.
  // (stream kind, name) -> text of the first stream of the kind; a later
  // stream's under "name#number".
  std::map<std::pair<int, std::wstring>, std::wstring> fields;
  size_t open_result = 1;
  bool new_returns_null = false;

  // What was asked of it.
  int news = 0;
  int deletes = 0;
  int opens = 0;
  int closes = 0;
  std::vector<std::wstring> opened_paths;
  std::vector<std::string> open_codesets;  // the calling thread's character set during Open
  std::vector<std::pair<std::wstring, std::wstring>> options;
  std::vector<std::wstring> queries;

  void Reset() {
    std::lock_guard<std::mutex> guard(mutex);
    fields.clear();
    open_result = 1;
    new_returns_null = false;
    news = deletes = opens = closes = 0;
    opened_paths.clear();
    open_codesets.clear();
    options.clear();
    queries.clear();
  }
};

using StandInStateFunction = StandInState* (*)();
