// A page's text that arrives in pieces, carried out as it comes.
//
// A save_backup text as the page bridge writes it, {"cmd":"save_backup","json":"...", has its
// backup decoded piece by piece straight into the backup's temporary file, so that neither
// the text nor the backup is ever held whole in memory; what follows the backup's closing
// quotation mark is kept and, at the end, the text is decided exactly as decode_command
// decides it (the backup's string is one the decoder accepts, so the text is accepted or
// refused as if that string were empty). Any other text is kept whole and carried out by
// handle_command_message at the end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/backups.hpp"
#include "bridge/command_handler.hpp"

namespace tarno_vesk {

class PiecedCommand {
  public:
    explicit PiecedCommand(std::string data_dir, platform::Clock clock = platform::system_clock());

    // The next piece of the text, in UTF-8.
    void add(std::string_view piece);

    // The text is complete: carries it out as handle_command_message would the whole text.
    CommandOutcome finish();

  private:
    enum class Phase { prefix, backup, after_backup, refused, whole };

    void decode_backup(bool last);

    std::string data_dir_;
    platform::Clock clock_;
    Phase phase_ = Phase::prefix;
    std::string held_;  // the text so far (prefix, whole), or what is not yet decoded (backup)
                        // or what came after the backup (after_backup)
    BackupWriter backup_;
};

}  // namespace tarno_vesk
