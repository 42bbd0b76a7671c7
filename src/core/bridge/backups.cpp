#include "bridge/backups.hpp"

#include <algorithm>
#include <utility>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "settings/config.hpp"
#include "shell/data_dir.hpp"
#include "text/unicode.hpp"

namespace tarno_vesk {
namespace {

// Backups are written under this name first and only renamed once complete and flushed.
constexpr std::string_view TEMP_PREFIX = ".tarno-vesk-backup-";

// A backup up to this size is kept in memory until it is saved; past it, it goes on into the
// temporary file, in writes of about this size.
constexpr std::size_t SPILL_SIZE = 1 << 20;

}  // namespace

std::string backups_folder_path(const std::string& data_dir) {
    return platform::path_join(data_dir, "backups");
}

std::string backup_file_name(std::string_view stamp, unsigned counter) {
    std::string name = "tarno-vesk-backup-";
    name.append(stamp);
    if (counter > 0) {
        name += '-';
        name += std::to_string(counter);
    }
    name += ".json";
    return name;
}

std::optional<std::string> write_backup_file(const std::string& folder, std::string_view json,
                                             std::string_view stamp, int* error) {
    platform::remove_stale_temp_files(folder, TEMP_PREFIX);
    return platform::publish_new_file(
        folder, TEMP_PREFIX, json,
        [&](unsigned counter) { return backup_file_name(stamp, counter); }, error);
}

void remove_stale_backup_files(const std::string& data_dir) {
    platform::remove_stale_temp_files(backups_folder_path(data_dir), TEMP_PREFIX);
}

BackupSave save_backup_file(const std::string& data_dir, std::string_view json,
                            const platform::Clock& clock) {
    BackupWriter writer(data_dir, clock);
    writer.append(json.data(), json.size());
    return writer.save();
}

BackupWriter::BackupWriter(std::string data_dir, platform::Clock clock)
    : data_dir_(std::move(data_dir)),
      clock_(std::move(clock)),
      folder_(backups_folder_path(data_dir_)) {}

BackupWriter::~BackupWriter() {
    file_.reset();  // an unsaved temporary file goes
    if (saved_) return;
    for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
        platform::remove_empty_folder(*folder);
    }
}

json::StringSink BackupWriter::sink() {
    return {[this] { clear(); },
            [this](const char* data, std::size_t size) { append(data, size); }};
}

void BackupWriter::clear() {
    truncate(0);
}

void BackupWriter::truncate(std::size_t size) {
    if (size >= written_) {
        buffer_.resize(std::min(buffer_.size(), size - written_));
        return;
    }
    buffer_.clear();
    file_->truncate(size);
    written_ = size;
}

void BackupWriter::append(const char* data, std::size_t size) {
    if (buffer_.size() + size < SPILL_SIZE) {
        if (buffer_.size() + size > buffer_.capacity()) {
            buffer_.reserve(
                std::min(SPILL_SIZE, std::max(buffer_.size() + size, 2 * buffer_.size())));
        }
        buffer_.append(data, size);
        return;
    }
    if (!spill()) return;  // the failure is kept for save()
    if (size >= SPILL_SIZE) {
        file_->write(std::string_view(data, size));
        written_ += size;
    } else {
        buffer_.append(data, size);
    }
}

bool BackupWriter::spill() {
    if (!file_) {
        // The folders this makes are noted, so that a backup never saved leaves none behind.
        for (const std::string& folder : {data_dir_, folder_}) {
            if (!platform::is_folder(folder)) made_folders_.push_back(folder);
        }
        platform::create_dir_all(folder_);
        file_ = std::make_unique<platform::NewFile>(folder_, TEMP_PREFIX);
    }
    const bool written = file_->write(buffer_);
    written_ += buffer_.size();
    buffer_.clear();
    return written;
}

BackupSave BackupWriter::save() {
    if (saved_) return {};
    saved_ = true;
    spill();
    const std::string stamp = platform::local_time(clock_(), BACKUP_STAMP_FORMAT);
    auto written =
        file_->publish([&](unsigned counter) { return backup_file_name(stamp, counter); });
    if (!written) {
        const int error = file_->error();
        file_.reset();
        return {BackupFailure{platform::write_problem_of(error), error, folder_}, {}, {}, {}};
    }

    ConfigUpdate listing = update_config(
        data_dir_,
        [&](DesktopConfig& config) {
            config.backups.push_back(to_valid_utf8(*written));  // the file is UTF-8 only
            if (config.backups.size() > MAX_BACKUP_ENTRIES) {
                config.backups.erase(config.backups.begin(),
                                     config.backups.end() - static_cast<long>(MAX_BACKUP_ENTRIES));
            }
            return true;
        },
        clock_);
    return {std::nullopt, std::move(listing), std::move(*written), stamp};
}

}  // namespace tarno_vesk
