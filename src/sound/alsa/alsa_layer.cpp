#include "sound/alsa/alsa_layer.h"
#include "sound/alsa/alsa_pcm_inline.h"

#include "sound/alsa/alsa_preference.h"
#include "sound/alsa/alsa_stream_watch.h"
#include "alsa_config/quoting.h"
#include "sound/alsa/alsa_watch.h"
#include "sound/alsa_quiet_scope.h"
#include "sound/engine_alsa_config.h"
#include "port/log.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int failed = -1;
constexpr const char *mapper_product_name = "ALSA Default Device";

size_t direction_index(sound_direction direction)
{
    return direction == sound_direction::input ? 1 : 0;
}

std::string engine_pcm_name(sound_direction direction, uint32_t id)
{
    return (direction == sound_direction::input ? "phoneaud_alsa_in_" : "phoneaud_alsa_out_") + std::to_string(id);
}

// A configuration node's contents as configuration text.
std::string saved_node(snd_config_t *node)
{
    snd_output_t *output = nullptr;
    if (snd_output_buffer_open(&output) < 0)
        return {};
    std::string text;
    char *buffer = nullptr;
    if (snd_config_save(node, output) >= 0) {
        const size_t length = snd_output_buffer_string(output, &buffer);
        text.assign(buffer, length);
    }
    snd_output_close(output);
    return text;
}

// The plugin types the user's configuration declares, which its PCMs may need.
std::string configured_plugin_types(snd_config_t *config)
{
    snd_config_t *types = nullptr;
    if (snd_config_search(config, "pcm_type", &types) < 0)
        return {};
    return "pcm_type {\n" + saved_node(types) + "}\n";
}

// `pcm` for `direction` alone: opening the PCM in the other direction fails at once.
std::string one_direction(sound_direction direction, const std::string &pcm)
{
    return std::string("{ type asym ") + (direction == sound_direction::input ? "capture" : "playback") + ".pcm " +
           pcm + " }";
}

// A plug over the card's PCM, for the device's direction alone, as the engine lists it. The slave
// keeps the card's own channel count when that is known: alsa-lib's plug, left to choose it over
// a plugin PCM, fails PortAudio's probe.
std::string engine_pcm_definition(snd_config_t *config, const alsa_card &card, sound_direction direction)
{
    std::string slave;
    const int device = card.pcm_device[direction_index(direction)];
    snd_config_t *node = nullptr;
    if (card.kernel_index >= 0 && device >= 0)
        slave = "{ type hw card " + std::to_string(card.kernel_index) + " device " + std::to_string(device) + " }";
    else if (snd_config_search_definition(config, "pcm", card.pcm_of(direction).c_str(), &node) >= 0) {
        alsa_inline_named_pcms(config, node);
        slave = "{\n" + saved_node(node) + "}";
        snd_config_delete(node);
    } else
        slave = alsa_config_quoted(card.pcm_of(direction));
    const uint32_t channels = card.pcm_channels_of(direction);
    return one_direction(direction, "{ type plug slave { pcm " + slave +
                                        (channels ? " channels " + std::to_string(channels) : std::string()) + " } }");
}

void copy_name(char *target, size_t target_bytes, const std::string &name)
{
    std::snprintf(target, target_bytes, "%s", name.c_str());
}

snd_mixer_t *open_card_mixer(snd_config_t *config, const std::string &card)
{
    snd_ctl_t *ctl = nullptr;
    if (!config || snd_ctl_open_lconf(&ctl, card.c_str(), 0, config) < 0)
        return nullptr;
    snd_hctl_t *hctl = nullptr;
    if (snd_hctl_open_ctl(&hctl, ctl) < 0) {
        snd_ctl_close(ctl);
        return nullptr;
    }
    snd_mixer_t *mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0) {
        snd_hctl_close(hctl);
        return nullptr;
    }
    // From here on the mixer owns the control: closing the mixer closes it.
    if (snd_mixer_attach_hctl(mixer, hctl) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return mixer;
}

void fill_line(sound_line &line, const alsa_mixer_line &found)
{
    line.destination = found.destination;
    line.source = found.source;
    line.component_type = found.component_type;
    line.line_id = found.line_id;
    line.connections = found.is_destination ? found.connections : 0;
    copy_name(line.name, sizeof line.name, found.name);
}

} // namespace

alsa_layer::~alsa_layer()
{
    for (auto &[handle, open] : open_mixers_)
        snd_mixer_close(open.mixer);
}

alsa_layer::alsa_layer()
{
    // A configured card that alsa-lib cannot open would otherwise be reported on standard error.
    const alsa_quiet_scope quiet;
    settings_ = alsa_read_settings();
    config_ = alsa_private_config::current();
    std::lock_guard guard(config_->mutex());
    cards_ = config_->top() ? alsa_list_cards(config_->top(), settings_.configured_cards) : std::vector<alsa_card>();
    for (const sound_direction direction : {sound_direction::output, sound_direction::input})
        devices_[direction_index(direction)] = alsa_wave_devices(cards_, direction);
}

const alsa_card *alsa_layer::card_of(sound_direction direction, uint32_t id) const
{
    const std::vector<size_t> &devices = devices_[direction_index(direction)];
    return id < devices.size() ? &cards_[devices[id]] : nullptr;
}

int alsa_layer::prepare_engine_start()
{
    std::lock_guard guard(config_->mutex());
    if (!config_->top()) {
        zv_log_line(zv_log_level::warning, "sound system", "alsa sound system: alsa-lib's configuration cannot be read; there are no devices");
        engine_alsa_config_set({});
        return failed;
    }
    // Each wave device reaches the engine through a plug PCM, so a file plays in its own format,
    // rate and channel count on any card. The definitions stand on their own (a kernel card's
    // hw PCM by number, a configured card's PCM and the plugin types copied from the user's
    // configuration), so the engine needs no other configuration to open them.
    //
    // While the engine only looks at a device (its start's probe, a stream that only names the
    // device to a mixer) it opens a stand-in instead (engine_alsa_stand_in_scope): a plug's probe
    // costs a third of a millisecond, mostly its search of formats for the slave. Listing the
    // cards has just opened each card's PCM in its direction, and a plug over it takes any
    // channel count, as alsa-lib's null PCM does, so the engine learns what the plug would have
    // told it.
    std::string definitions = configured_plugin_types(config_->top());
    std::vector<engine_pcm_side> listed;
    for (const sound_direction direction : {sound_direction::output, sound_direction::input}) {
        const std::vector<size_t> &devices = devices_[direction_index(direction)];
        for (uint32_t id = 0; id < devices.size(); ++id) {
            const std::string name = engine_pcm_name(direction, id);
            definitions += "pcm.!" + name + " " + engine_pcm_definition(config_->top(), cards_[devices[id]], direction) + "\n";
            listed.push_back({name, direction == sound_direction::input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK});
        }
    }
    return engine_alsa_config_set(definitions, engine_pcm_stand_ins::allowed, listed) == 0 ? 0 : failed;
}

uint32_t alsa_layer::wave_device_count(sound_direction direction)
{
    std::lock_guard guard(config_->mutex());
    return static_cast<uint32_t>(devices_[direction_index(direction)].size());
}

int alsa_layer::wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps)
{
    std::lock_guard guard(config_->mutex());
    const alsa_card *card = card_of(direction, id);
    if (!card)
        return failed;
    copy_name(caps.name, sizeof caps.name, card->name);
    caps.channels = card->channels_of(direction);
    return 0;
}

bool alsa_layer::wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes)
{
    std::lock_guard guard(config_->mutex());
    if (!card_of(direction, id) || !name || name_bytes <= 0)
        return false;
    const std::string engine_name = engine_pcm_name(direction, id);
    if (engine_name.size() >= static_cast<size_t>(name_bytes))
        return false;
    copy_name(name, static_cast<size_t>(name_bytes), engine_name);
    return true;
}

int alsa_layer::wave_device_sysfs_path(sound_direction direction, uint32_t id, std::string &path)
{
    std::lock_guard guard(config_->mutex());
    const alsa_card *card = card_of(direction, id);
    // A kernel card's class link leads to its device; a configured card stands for none.
    if (!card || card->kernel_index < 0)
        return failed;
    path = "/sys/class/sound/card" + std::to_string(card->kernel_index);
    return 0;
}

std::shared_ptr<sound_stream_watch> alsa_layer::watch_stream(sound_direction direction, uint32_t id)
{
    std::lock_guard guard(config_->mutex());
    const alsa_card *card = card_of(direction, id);
    if (!card)
        return nullptr;
    try {
        return std::make_shared<alsa_stream_watch>(config_, card->pcm_of(direction), direction);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

int alsa_layer::wave_device_system_name(sound_direction direction, uint32_t id, std::string &name)
{
    std::lock_guard guard(config_->mutex());
    const alsa_card *card = card_of(direction, id);
    if (!card)
        return failed;
    name = card->id;
    return 0;
}

const char *alsa_layer::mapper_name()
{
    return mapper_product_name;
}

uint32_t alsa_layer::preferred_id(sound_direction direction) const
{
    const std::vector<size_t> &devices = devices_[direction_index(direction)];
    int card = set_cards_[direction_index(direction)];
    if (card < 0 && settings_.private_preference) {
        alsa_private_preference preference;
        if (alsa_private_preference_read(settings_.preference_path, preference))
            for (size_t i = 0; i < cards_.size(); ++i)
                if (cards_[i].ctl_name == preference.card[direction_index(direction)])
                    card = static_cast<int>(i);
    }
    if (card < 0)
        card = alsa_configured_preference(config_->top(), cards_, direction);
    for (uint32_t id = 0; id < devices.size(); ++id)
        if (static_cast<int>(devices[id]) == card)
            return id;
    // A preference that names no card here leaves alsa-lib at its first card.
    return 0;
}

int alsa_layer::set_preferred_device(sound_direction direction, uint32_t id)
{
    std::lock_guard guard(config_->mutex());
    const alsa_card *chosen = card_of(direction, id);
    if (!chosen)
        return failed;
    // The other direction keeps the preference it has.
    const sound_direction other = direction == sound_direction::input ? sound_direction::output : sound_direction::input;
    const alsa_card *kept = devices_[direction_index(other)].empty() ? nullptr : card_of(other, preferred_id(other));
    const alsa_card *output = direction == sound_direction::output ? chosen : kept;
    const alsa_card *input = direction == sound_direction::input ? chosen : kept;

    asoundrc_outcome outcome;
    const char *where = nullptr;
    if (settings_.private_preference) {
        alsa_private_preference preference;
        preference.card[0] = output ? output->ctl_name : std::string();
        preference.card[1] = input ? input->ctl_name : std::string();
        where = settings_.preference_path.c_str();
        outcome.error = settings_.preference_path.empty()
                            ? ENOENT
                            : alsa_private_preference_write(settings_.preference_path, preference);
    } else {
        where = settings_.asoundrc_path.c_str();
        if (settings_.asoundrc_path.empty())
            outcome.error = ENOENT;
        else
            outcome = alsa_write_block(settings_.asoundrc_path, [&](const std::string &text) {
                // What this start read of the other direction may be older than the file: a
                // process that changed it since has the last word.
                const int written = alsa_block_preference(text, cards_, other);
                if (written >= 0) {
                    (direction == sound_direction::output ? input : output) = &cards_[static_cast<size_t>(written)];
                    set_cards_[direction_index(other)] = written;
                }
                return alsa_preference_block(output, input);
            });
    }
    if (outcome.error != 0) {
        zv_log_line(zv_log_level::warning, "sound system", "alsa sound system: the preferred devices cannot be written to %s (%s)",
                    *where ? where : "the home folder",
                    outcome.why.empty() ? std::strerror(outcome.error) : outcome.why.c_str());
        return failed;
    }
    set_cards_[direction_index(direction)] = static_cast<int>(chosen - cards_.data());
    return 0;
}

int alsa_layer::preferred_device(sound_direction direction, uint32_t &id)
{
    std::lock_guard guard(config_->mutex());
    if (devices_[direction_index(direction)].empty())
        return failed;
    id = preferred_id(direction);
    return 0;
}

int alsa_layer::mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id)
{
    std::lock_guard guard(config_->mutex());
    if (flags != MIXER_OBJECTF_WAVEIN && flags != MIXER_OBJECTF_WAVEOUT)
        return failed;
    const sound_direction direction = flags == MIXER_OBJECTF_WAVEIN ? sound_direction::input : sound_direction::output;
    const std::vector<size_t> &devices = devices_[direction_index(direction)];
    if (object_id >= devices.size())
        return failed;
    // One mixer per card: its position in the card list.
    mixer_id = static_cast<uint32_t>(devices[object_id]);
    return 0;
}

int alsa_layer::mixer_open(uint32_t mixer_id, uint32_t, sound_mixer_handle &handle)
{
    std::lock_guard guard(config_->mutex());
    if (mixer_id >= cards_.size())
        return failed;
    open_mixer open;
    open.card = cards_[mixer_id].ctl_name;
    open.name = cards_[mixer_id].name;
    open.mixer = open_card_mixer(config_->top(), open.card);
    if (!open.mixer)
        return failed;
    open.model = alsa_build_mixer_model(open.mixer);
    // Handles count up and are never handed out twice, so a stale handle cannot reach a newer mixer.
    handle = ++last_handle_;
    open_mixers_.emplace(handle, std::move(open));
    return 0;
}

int alsa_layer::mixer_close(sound_mixer_handle handle)
{
    std::lock_guard guard(config_->mutex());
    const auto found = open_mixers_.find(handle);
    if (found == open_mixers_.end())
        return failed;
    snd_mixer_close(found->second.mixer);
    open_mixers_.erase(found);
    return 0;
}

alsa_layer::open_mixer *alsa_layer::mixer_of(sound_mixer_handle handle)
{
    const auto found = open_mixers_.find(handle);
    if (found == open_mixers_.end())
        return nullptr;
    // Changes made by other programs arrive as events; taking them in refreshes the values.
    snd_mixer_handle_events(found->second.mixer);
    return &found->second;
}

int alsa_layer::mixer_product_name(sound_mixer_handle handle, char (&name)[sound_name_bytes])
{
    std::lock_guard guard(config_->mutex());
    const open_mixer *open = mixer_of(handle);
    if (!open)
        return failed;
    copy_name(name, sizeof name, open->name);
    return 0;
}

int alsa_layer::mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags)
{
    std::lock_guard guard(config_->mutex());
    const open_mixer *open = mixer_of(handle);
    if (!open)
        return failed;
    for (const alsa_mixer_line &candidate : open->model.lines) {
        const bool wanted = flags == MIXER_GETLINEINFOF_SOURCE
                                ? !candidate.is_destination && candidate.destination == line.destination &&
                                      candidate.source == line.source
                                : flags == MIXER_GETLINEINFOF_COMPONENTTYPE && candidate.component_type == line.component_type;
        if (wanted) {
            fill_line(line, candidate);
            return 0;
        }
    }
    return failed;
}

int alsa_layer::mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                                       uint32_t &control_id)
{
    std::lock_guard guard(config_->mutex());
    const open_mixer *open = mixer_of(handle);
    const alsa_mixer_line *line = open ? open->model.line(line_id) : nullptr;
    if (!line)
        return failed;
    for (const uint32_t id : line->controls) {
        if (open->model.control(id)->type == control_type) {
            control_id = id;
            return 0;
        }
    }
    return failed;
}

int alsa_layer::mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values)
{
    std::lock_guard guard(config_->mutex());
    const open_mixer *open = mixer_of(handle);
    const alsa_mixer_control *control = open ? open->model.control(control_id) : nullptr;
    if (!control)
        return failed;
    return alsa_read_control(open->mixer, *control, open->card, items, values);
}

int alsa_layer::mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                 const uint32_t *values)
{
    std::lock_guard guard(config_->mutex());
    const open_mixer *open = mixer_of(handle);
    const alsa_mixer_control *control = open ? open->model.control(control_id) : nullptr;
    if (!control)
        return failed;
    return alsa_write_control(open->mixer, *control, open->card, items, values);
}

int alsa_layer::mixer_get_list_texts(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                                     sound_list_text *texts)
{
    std::lock_guard guard(config_->mutex());
    const open_mixer *open = mixer_of(handle);
    const alsa_mixer_control *control = open ? open->model.control(control_id) : nullptr;
    if (!control || control->kind != alsa_control_kind::capture_select || items != control->elements.size() || !texts)
        return failed;
    for (size_t i = 0; i < control->elements.size(); ++i) {
        texts[i].param1 = control->line_ids[i];
        texts[i].param2 = open->model.line(control->line_ids[i])->component_type;
        copy_name(texts[i].name, sizeof texts[i].name, control->elements[i]);
    }
    return 0;
}

std::unique_ptr<sound_change_watch> alsa_layer::watch_changes()
{
    std::vector<std::string> controls;
    for (const alsa_card &card : cards_)
        controls.push_back(card.ctl_name);
    const alsa_quiet_scope quiet;
    std::lock_guard guard(config_->mutex());
    return config_->top() ? alsa_watch_cards(config_->top(), controls) : nullptr;
}

std::shared_ptr<sound_layer> alsa_layer_start(std::string &about)
{
    auto layer = std::make_shared<alsa_layer>();
    if (!layer->has_cards()) {
        about = "alsa-lib has no sound card (none from the kernel, none named in PHONEAUD_ALSA_CARDS)";
        return nullptr;
    }
    about = "sound cards:";
    for (const alsa_card &card : layer->cards())
        about += (&card == &layer->cards().front() ? " " : ", ") + card.name + " (" + card.ctl_name + ")";
    return layer;
}
