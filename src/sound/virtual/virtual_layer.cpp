#include "sound/virtual/virtual_layer.h"

#include "sound/alsa_config.h"
#include "sound/engine_alsa_config.h"
#include "sound/settings.h"
#include "sound/virtual/virtual_dir.h"
#include "sound/virtual/virtual_pcm_config.h"
#include "sound/virtual/virtual_state.h"
#include "port/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *description_file = "description.json";
constexpr size_t description_limit_bytes = 1 << 20;
constexpr int failed = -1;

void log_refusal(const std::string &path, const std::string &why)
{
    zv_log_location(__FILE__, __LINE__, "sound system");
    zv_log_warning("virtual sound system: %s is refused: %s; the sound system has no devices", path.c_str(),
                   why.c_str());
}

// The description's text. Only a regular file is read, never through a link, so that the file
// cannot make the library read (or wait on) something the directory's owner did not put there.
bool read_description_file(const virtual_fd &folder, std::string &text, std::string &error)
{
    const virtual_fd file(virtual_dir_open_file(folder, description_file, O_RDONLY));
    if (!file) {
        error = errno == ELOOP    ? std::string("is a symbolic link")
                : errno == EINVAL ? std::string("is not a regular file")
                                  : std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    std::string content;
    char block[4096];
    for (;;) {
        const ssize_t got = read(file.get(), block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        if (got == 0)
            break;
        if (content.size() + static_cast<size_t>(got) > description_limit_bytes) {
            error = "is larger than 1 MiB";
            return false;
        }
        content.append(block, static_cast<size_t>(got));
    }
    text = std::move(content);
    return true;
}

void log_unusable_dir(const std::string &dir, const std::string &why, const std::string &instead)
{
    zv_log_location(__FILE__, __LINE__, "sound system");
    if (instead.empty())
        zv_log_warning("virtual sound system: the directory %s cannot be used: %s; the sound system has no devices",
                       dir.c_str(), why.c_str());
    else
        zv_log_warning("virtual sound system: the directory %s cannot be used: %s; this process uses its own "
                       "directory %s instead",
                       dir.c_str(), why.c_str(), instead.c_str());
}

void copy_name(char *target, size_t target_bytes, const std::string &name)
{
    std::snprintf(target, target_bytes, "%s", name.c_str());
}

template <typename Visit>
bool visit_lines(const virtual_mixer &mixer, Visit visit)
{
    for (uint32_t d = 0; d < mixer.destinations.size(); ++d) {
        const virtual_line &destination = mixer.destinations[d];
        if (visit(destination, d, 0u, static_cast<uint32_t>(destination.sources.size())))
            return true;
        for (uint32_t s = 0; s < destination.sources.size(); ++s)
            if (visit(destination.sources[s], d, s, 0u))
                return true;
    }
    return false;
}

void fill_line(sound_line &line, const virtual_line &found, uint32_t destination, uint32_t source, uint32_t connections)
{
    line.destination = destination;
    line.source = source;
    line.component_type = found.component_type;
    line.line_id = found.line_id;
    line.connections = connections;
    copy_name(line.name, sizeof line.name, found.name);
}

} // namespace

bool virtual_layer::choose_dir(const sound_settings &settings, std::string &why)
{
    const virtual_fd chosen = virtual_dir_open(settings.virtual_dir, true, why);
    if (chosen) {
        dir_ = settings.virtual_dir;
        return true;
    }
    // A default directory that someone else holds (a predictable name in a shared folder) gives
    // way to one of this process's own; a directory the user named is the user's to mend.
    std::string own_why;
    const std::string own = settings.virtual_dir_is_default ? virtual_dir_own_fallback(settings.virtual_dir, own_why) : "";
    if (own.empty()) {
        if (!own_why.empty())
            why += "; " + own_why;
        return false;
    }
    dir_ = own;
    return true;
}

void virtual_layer::refresh()
{
    const sound_settings settings = sound_read_settings();
    speed_text_ = settings.speed_text;
    if (settings.virtual_dir != configured_dir_ || !dir_usable_) {
        configured_dir_ = settings.virtual_dir;
        refused_dir_.clear();
        refusal_.clear();
        dir_usable_ = choose_dir(settings, refusal_);
        if (!refusal_.empty())
            refused_dir_ = configured_dir_;
    }
    // The directory is looked at again at every call: one that has become unusable is left.
    virtual_fd folder;
    if (dir_usable_) {
        std::string why;
        folder = virtual_dir_open(dir_, false, why);
        if (!folder) {
            dir_usable_ = false;
            refused_dir_ = dir_;
            refusal_ = why;
        }
    }
    const std::string instead = dir_usable_ ? dir_ : "";
    const std::string logged = refused_dir_ + '\n' + refusal_ + '\n' + instead;
    if (logged != logged_refusal_) {
        logged_refusal_ = logged;
        if (!refusal_.empty())
            log_unusable_dir(refused_dir_, refusal_, instead);
    }
    if (!dir_usable_) {
        // Without its directory the sound system has nowhere for its state and audio files.
        stamp_.reset();
        description_.reset();
        return;
    }

    description_stamp stamp;
    stamp.path = dir_ + "/" + description_file;
    struct stat info {};
    if (fstatat(folder.get(), description_file, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        stamp.changed_ns = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    }
    if (stamp_ && *stamp_ == stamp)
        return;
    stamp_ = stamp;
    load_description(folder, stamp.path, stamp.exists);
}

void virtual_layer::load_description(const virtual_fd &folder, const std::string &path, bool exists)
{
    std::string text = virtual_builtin_description_json();
    std::string error;
    if (exists && !read_description_file(folder, text, error)) {
        description_.reset();
        log_refusal(path, error);
        return;
    }
    virtual_description description;
    if (!virtual_description_parse(text, description, error)) {
        description_.reset();
        log_refusal(exists ? path : "the built-in description", error);
        return;
    }
    description_ = std::move(description);
}

const virtual_wave_device *virtual_layer::device(sound_direction direction, uint32_t id) const
{
    if (!description_ || id >= description_->devices(direction).size())
        return nullptr;
    return &description_->devices(direction)[id];
}

const virtual_mixer *virtual_layer::open_mixer(sound_mixer_handle handle, uint32_t &mixer_id) const
{
    const auto open = open_mixers_.find(handle);
    if (open == open_mixers_.end() || !description_ || open->second >= description_->mixers.size())
        return nullptr;
    mixer_id = open->second;
    return &description_->mixers[mixer_id];
}

const virtual_control *virtual_layer::detail_control(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                                     uint32_t &mixer_id) const
{
    const virtual_mixer *mixer = open_mixer(handle, mixer_id);
    if (!mixer)
        return nullptr;
    const virtual_control *control = virtual_mixer_control(*mixer, control_id);
    if (!control || control->details_fails)
        return nullptr;
    // A selector is read and written as one value per item, any other control as one value.
    const uint32_t expected = virtual_control_is_selector(control->type) ? static_cast<uint32_t>(control->items.size()) : 0;
    return items == expected ? control : nullptr;
}

int virtual_layer::prepare_engine_start()
{
    std::lock_guard guard(mutex_);
    refresh();
    std::string definitions;
    if (description_) {
        const std::string plugin = alsa_virtual_plugin_path();
        if (!plugin.empty()) {
            definitions = virtual_pcm_definitions(*description_, dir_, speed_text_, plugin);
        } else {
            zv_log_location(__FILE__, __LINE__, "sound system");
            zv_log_warning("virtual sound system: the audio device's plugin was not found");
        }
    }
    // Without a description or a plugin the engine gets no device rather than the last start's.
    return engine_alsa_config_set(definitions) == 0 && !definitions.empty() ? 0 : failed;
}

uint32_t virtual_layer::wave_device_count(sound_direction direction)
{
    std::lock_guard guard(mutex_);
    refresh();
    return description_ ? static_cast<uint32_t>(description_->devices(direction).size()) : 0;
}

int virtual_layer::wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps)
{
    std::lock_guard guard(mutex_);
    refresh();
    const virtual_wave_device *found = device(direction, id);
    if (!found || found->caps_fails)
        return failed;
    copy_name(caps.name, sizeof caps.name, found->name);
    caps.channels = found->channels;
    return 0;
}

bool virtual_layer::wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes)
{
    std::lock_guard guard(mutex_);
    refresh();
    if (!device(direction, id) || !name || name_bytes <= 0)
        return false;
    const std::string engine_name = virtual_pcm_name(direction, id);
    if (engine_name.size() >= static_cast<size_t>(name_bytes))
        return false;
    copy_name(name, static_cast<size_t>(name_bytes), engine_name);
    return true;
}

const char *virtual_layer::mapper_name()
{
    std::lock_guard guard(mutex_);
    refresh();
    return mapper_names_.insert(description_ ? description_->mapper_name : std::string()).first->c_str();
}

int virtual_layer::preferred_device(sound_direction direction, uint32_t &id)
{
    std::lock_guard guard(mutex_);
    refresh();
    virtual_state state;
    if (!description_ || description_->devices(direction).empty() || !virtual_state_read(dir_, state))
        return failed;
    id = virtual_state_preferred(state, *description_, direction);
    return 0;
}

int virtual_layer::set_preferred_device(sound_direction direction, uint32_t id)
{
    std::lock_guard guard(mutex_);
    refresh();
    if (!description_ || id >= description_->devices(direction).size())
        return failed;
    return virtual_state_update(dir_, [&](virtual_state &state) { state.preferred(direction) = id; }) ? 0 : failed;
}

int virtual_layer::mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id)
{
    std::lock_guard guard(mutex_);
    refresh();
    if (!description_ || (flags != MIXER_OBJECTF_WAVEIN && flags != MIXER_OBJECTF_WAVEOUT))
        return failed;
    for (uint32_t id = 0; id < description_->mixers.size(); ++id) {
        const virtual_mixer &mixer = description_->mixers[id];
        const std::vector<uint32_t> &served = flags == MIXER_OBJECTF_WAVEIN ? mixer.wave_in : mixer.wave_out;
        if (std::find(served.begin(), served.end(), object_id) == served.end())
            continue;
        if (mixer.lookup_fails)
            return failed;
        mixer_id = id;
        return 0;
    }
    return failed;
}

int virtual_layer::mixer_open(uint32_t mixer_id, uint32_t, sound_mixer_handle &handle)
{
    std::lock_guard guard(mutex_);
    refresh();
    if (!description_ || mixer_id >= description_->mixers.size() || description_->mixers[mixer_id].open_fails)
        return failed;
    // Handles count up and are never handed out twice, so a stale handle cannot reach a newer mixer.
    handle = ++last_handle_;
    open_mixers_[handle] = mixer_id;
    return 0;
}

int virtual_layer::mixer_close(sound_mixer_handle handle)
{
    std::lock_guard guard(mutex_);
    return open_mixers_.erase(handle) == 1 ? 0 : failed;
}

int virtual_layer::mixer_product_name(sound_mixer_handle handle, char (&name)[sound_name_bytes])
{
    std::lock_guard guard(mutex_);
    refresh();
    uint32_t mixer_id;
    const virtual_mixer *mixer = open_mixer(handle, mixer_id);
    if (!mixer)
        return failed;
    copy_name(name, sizeof name, mixer->name);
    return 0;
}

int virtual_layer::mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags)
{
    std::lock_guard guard(mutex_);
    refresh();
    uint32_t mixer_id;
    const virtual_mixer *mixer = open_mixer(handle, mixer_id);
    if (!mixer)
        return failed;
    if (flags == MIXER_GETLINEINFOF_SOURCE) {
        if (line.destination >= mixer->destinations.size())
            return failed;
        const virtual_line &destination = mixer->destinations[line.destination];
        if (line.source >= destination.sources.size())
            return failed;
        fill_line(line, destination.sources[line.source], line.destination, line.source, 0);
        return 0;
    }
    if (flags == MIXER_GETLINEINFOF_COMPONENTTYPE) {
        const uint32_t wanted = line.component_type;
        const bool found = visit_lines(*mixer, [&](const virtual_line &candidate, uint32_t destination, uint32_t source,
                                                   uint32_t connections) {
            if (candidate.component_type != wanted)
                return false;
            fill_line(line, candidate, destination, source, connections);
            return true;
        });
        return found ? 0 : failed;
    }
    return failed;
}

int virtual_layer::mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                                          uint32_t &control_id)
{
    std::lock_guard guard(mutex_);
    refresh();
    uint32_t mixer_id;
    const virtual_mixer *mixer = open_mixer(handle, mixer_id);
    const virtual_line *line = mixer ? virtual_mixer_line(*mixer, line_id) : nullptr;
    if (!line)
        return failed;
    for (const virtual_control &control : line->controls) {
        if (control.type != control_type)
            continue;
        if (control.query_fails)
            return failed;
        control_id = control.id;
        return 0;
    }
    return failed;
}

int virtual_layer::mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values)
{
    std::lock_guard guard(mutex_);
    refresh();
    uint32_t mixer_id;
    const virtual_control *control = detail_control(handle, control_id, items, mixer_id);
    virtual_state state;
    if (!control || !values || !virtual_state_read(dir_, state))
        return failed;
    const std::vector<uint32_t> current = virtual_state_control_values(state, mixer_id, *control);
    std::copy(current.begin(), current.end(), values);
    return 0;
}

int virtual_layer::mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                    const uint32_t *values)
{
    std::lock_guard guard(mutex_);
    refresh();
    uint32_t mixer_id;
    const virtual_control *control = detail_control(handle, control_id, items, mixer_id);
    if (!control || !values)
        return failed;
    std::vector<uint32_t> written(values, values + control->initial.size());
    const bool stored = virtual_state_update(
        dir_, [&](virtual_state &state) { state.controls[{mixer_id, control_id}] = std::move(written); });
    return stored ? 0 : failed;
}

int virtual_layer::mixer_get_list_texts(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                        sound_list_text *texts)
{
    std::lock_guard guard(mutex_);
    refresh();
    uint32_t mixer_id;
    const virtual_control *control = detail_control(handle, control_id, items, mixer_id);
    if (!control || !virtual_control_is_selector(control->type) || !texts)
        return failed;
    const virtual_mixer &mixer = description_->mixers[mixer_id];
    for (size_t i = 0; i < control->items.size(); ++i) {
        const virtual_selector_item &item = control->items[i];
        texts[i].param1 = item.line_id;
        // As a real mixer does, the second parameter gives the component type of the selected line.
        texts[i].param2 = virtual_mixer_line(mixer, item.line_id)->component_type;
        copy_name(texts[i].name, sizeof texts[i].name, item.name);
    }
    return 0;
}

std::shared_ptr<sound_layer> virtual_layer_start(std::string &about)
{
    // Never destroyed: the library's threads are not joined and may still use the layer while
    // the process exits.
    static const auto &instance = *new std::shared_ptr<sound_layer>(std::make_shared<virtual_layer>());
    about = "the virtual sound system in " + sound_read_settings().virtual_dir;
    return instance;
}
