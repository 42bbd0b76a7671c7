#include "bridge/command_handler.hpp"

#include "bridge/backups.hpp"
#include "bridge/backups_folder.hpp"
#include "bridge/command.hpp"
#include "bridge/server_url.hpp"
#include "json/json_reader.hpp"

namespace tarno_vesk {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// What the window hears of a settings change: only what went wrong or was kept aside.
std::optional<SettingsNotice> notice_of(SettingsChange change, ConfigUpdate update,
                                        const std::string& data_dir) {
    if (!update.worth_telling()) return std::nullopt;
    return SettingsNotice{change, std::move(update), data_dir};
}

}  // namespace

CommandOutcome backup_outcome(const std::string& data_dir, BackupSave save) {
    std::optional<SavedBackup> saved;
    if (!save.path.empty())
        saved = SavedBackup{std::move(save.path), std::move(save.stamp), data_dir,
                            std::move(save.sum), save.low_room};
    return {std::move(saved), std::move(save.failure),
            notice_of(SettingsChange::backup_list, std::move(save.listing), data_dir)};
}

CommandOutcome handle_command_message(const std::string& data_dir, std::string_view text,
                                      const platform::Clock& clock) {
    // The backup is written while the text is decoded; what was written is forgotten unless
    // the text turns out to be a save_backup command.
    BackupWriter backup(data_dir, clock);
    json::StringSink sink = backup.sink();
    auto command = decode_command(text, sink);
    if (!command) return {};  // dropped without a trace
    CommandOutcome outcome;
    std::visit(Overloaded{
                   [&](const SaveBackup&) { outcome = backup_outcome(data_dir, backup.save()); },
                   [&](const OpenBackupsFolder&) { show_backups_folder(data_dir); },
                   [&](const SetServerUrl& c) {
                       outcome.settings =
                           notice_of(SettingsChange::server_address,
                                     store_server_url(data_dir, c.url, clock), data_dir);
                   },
               },
               *command);
    return outcome;
}

}  // namespace tarno_vesk
