// The emulated USB handset card: an alsa-lib control plugin that presents a card as the kernel's
// USB audio driver presents a CM108-class handset (its card information and its mixer elements),
// so that the library's ALSA layer, amixer and alsamixer can be run against a handset on machines
// without one. The values live in a state file shared by every process that opens the card, and
// a change made by one process reaches the others as an element event. Audio is not served
// here: a card definition pairs this control with a PCM of the virtual audio device.
//
// Like the kernel's control device, the card costs a process that opens it, reads or sets a value
// and closes it again only those steps: the file is read again only when another version of it is
// in place, and the watch that wakes a polling process is opened when one first polls.
#include "card_elements.h"
#include "card_options.h"
#include "card_state.h"
#include "change_watch.h"

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <utility>

#include <unistd.h>

namespace {

struct usb_card {
    snd_ctl_ext_t ext{};
    card_options options;
    std::vector<card_element> elements;
    card_values values;             // as last read or written, to tell what changed
    card_state_version version;     // the state file's version that holds `values`
    // Events not read yet: an element and its event mask.
    std::deque<std::pair<size_t, unsigned int>> changed;
    change_watch watch;             // opened when the card is first polled
    bool plugged_in = true;         // as last seen
};

bool is_plugged_in(const card_options &options)
{
    return options.present.empty() || access(options.present.c_str(), F_OK) == 0;
}

usb_card &card_of(snd_ctl_ext_t *ext)
{
    return *static_cast<usb_card *>(ext->private_data);
}

const card_element *element_of(usb_card &card, snd_ctl_ext_key_t key)
{
    return key < card.elements.size() ? &card.elements[key] : nullptr;
}

// Queues an event for every element whose values differ from those last seen.
void note_changes(usb_card &card, const card_values &now, const card_state_version &version)
{
    for (size_t i = 0; i < card.elements.size(); ++i)
        if (card.ext.subscribed && now[i] != card.values[i])
            card.changed.emplace_back(i, SND_CTL_EVENT_MASK_VALUE);
    card.values = now;
    card.version = version;
    change_watch_set_pending(card.watch, !card.changed.empty());
}

// A card pulled out removes all its elements, as the kernel's control device announces before it
// goes; one plugged in again adds them back.
void take_in_presence(usb_card &card)
{
    const bool plugged_in = is_plugged_in(card.options);
    if (plugged_in == card.plugged_in)
        return;
    card.plugged_in = plugged_in;
    for (size_t i = 0; card.ext.subscribed && i < card.elements.size(); ++i)
        card.changed.emplace_back(i, plugged_in ? SND_CTL_EVENT_MASK_ADD : SND_CTL_EVENT_MASK_REMOVE);
    change_watch_set_pending(card.watch, !card.changed.empty());
}

// Reads the state file again when another version of it is in place, and queues its changes.
int take_in_changes(usb_card &card)
{
    take_in_presence(card);
    card_state_version version;
    int err = zv_file_stamp_at(card.options.state.c_str(), version);
    if (err < 0 || version == card.version)
        return err;
    card_values now;
    err = card_state_read(card.options.state, card.elements, now, version);
    if (err == 0)
        note_changes(card, now, version);
    return err;
}

void on_close(snd_ctl_ext_t *ext)
{
    usb_card *card = &card_of(ext);
    change_watch_close(card->watch);
    delete card;
}

int on_elem_count(snd_ctl_ext_t *ext)
{
    return static_cast<int>(card_of(ext).elements.size());
}

int on_elem_list(snd_ctl_ext_t *ext, unsigned int offset, snd_ctl_elem_id_t *id)
{
    usb_card &card = card_of(ext);
    if (offset >= card.elements.size())
        return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, card.elements[offset].name.c_str());
    snd_ctl_elem_id_set_numid(id, offset + 1);
    return 0;
}

snd_ctl_ext_key_t on_find_elem(snd_ctl_ext_t *ext, const snd_ctl_elem_id_t *id)
{
    usb_card &card = card_of(ext);
    const unsigned numid = snd_ctl_elem_id_get_numid(id);
    if (numid > 0)
        return numid <= card.elements.size() ? numid - 1 : SND_CTL_EXT_KEY_NOT_FOUND;
    if (snd_ctl_elem_id_get_interface(id) != SND_CTL_ELEM_IFACE_MIXER || snd_ctl_elem_id_get_index(id) != 0)
        return SND_CTL_EXT_KEY_NOT_FOUND;
    const char *name = snd_ctl_elem_id_get_name(id);
    for (size_t i = 0; i < card.elements.size(); ++i)
        if (card.elements[i].name == name)
            return i;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int on_get_attribute(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, int *type, unsigned int *access, unsigned int *count)
{
    const card_element *element = element_of(card_of(ext), key);
    if (!element)
        return -ENOENT;
    switch (element->type) {
    case card_element_type::integer:
        *type = SND_CTL_ELEM_TYPE_INTEGER;
        break;
    case card_element_type::boolean:
        *type = SND_CTL_ELEM_TYPE_BOOLEAN;
        break;
    case card_element_type::enumerated:
        *type = SND_CTL_ELEM_TYPE_ENUMERATED;
        break;
    }
    *access = SND_CTL_EXT_ACCESS_READWRITE;
    if (element->has_db)
        *access |= SND_CTL_EXT_ACCESS_TLV_READ | SND_CTL_EXT_ACCESS_TLV_CALLBACK;
    *count = element->channels;
    return 0;
}

int on_get_integer_info(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *min, long *max, long *step)
{
    const card_element *element = element_of(card_of(ext), key);
    if (!element)
        return -ENOENT;
    *min = element->min;
    *max = element->max;
    *step = 1;
    return 0;
}

int on_get_enumerated_info(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items)
{
    const card_element *element = element_of(card_of(ext), key);
    if (!element || element->type != card_element_type::enumerated)
        return -EINVAL;
    *items = static_cast<unsigned>(element->items.size());
    return 0;
}

int on_get_enumerated_name(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int item, char *name, size_t name_bytes)
{
    const card_element *element = element_of(card_of(ext), key);
    if (!element || element->type != card_element_type::enumerated || item >= element->items.size() || name_bytes == 0)
        return -EINVAL;
    std::snprintf(name, name_bytes, "%s", element->items[item].c_str());
    return 0;
}

// An element's values in the form alsa-lib hands them over: long for integers and booleans,
// unsigned int for enumerated items.
template <typename Value>
int read_values(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, Value *values)
{
    usb_card &card = card_of(ext);
    if (!element_of(card, key))
        return -ENOENT;
    const int err = take_in_changes(card);
    if (err < 0)
        return err;
    const std::vector<long> &now = card.values[key];
    for (size_t i = 0; i < now.size(); ++i)
        values[i] = static_cast<Value>(now[i]);
    return 0;
}

template <typename Value>
int write_values(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, const Value *values)
{
    usb_card &card = card_of(ext);
    const card_element *element = element_of(card, key);
    if (!element)
        return -ENOENT;
    const std::vector<long> wanted(values, values + element->channels);
    card_values now;
    card_state_version version;
    const int result = card_state_write(card.options.state, card.elements, key, wanted, now, version);
    if (result >= 0)
        note_changes(card, now, version);
    return result;
}

int on_read_integer(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value)
{
    return read_values(ext, key, value);
}

int on_write_integer(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value)
{
    return write_values(ext, key, value);
}

int on_read_enumerated(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items)
{
    return read_values(ext, key, items);
}

int on_write_enumerated(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items)
{
    return write_values(ext, key, items);
}

// The dB range of a volume, as a DB_MINMAX entry: type, length in bytes, min, max.
int on_tlv(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, int op_flag, unsigned int, unsigned int *tlv,
           unsigned int tlv_bytes)
{
    const card_element *element = element_of(card_of(ext), key);
    if (!element || !element->has_db || op_flag != 0)
        return -ENXIO;
    if (tlv_bytes < 4 * sizeof(unsigned int))
        return -ENOMEM;
    tlv[0] = SND_CTL_TLVT_DB_MINMAX;
    tlv[1] = 2 * sizeof(unsigned int);
    tlv[2] = static_cast<unsigned int>(element->db_min);
    tlv[3] = static_cast<unsigned int>(element->db_max);
    return 0;
}

void on_subscribe_events(snd_ctl_ext_t *ext, int subscribe)
{
    usb_card &card = card_of(ext);
    if (!subscribe) {
        card.changed.clear();
        change_watch_set_pending(card.watch, false);
    }
}

// The watch is opened here, when a process first asks what to poll. Changes made before it was
// opened are found by the file's version and make the pending descriptor readable at once.
int open_watch(usb_card &card)
{
    if (change_watch_is_open(card.watch))
        return 0;
    const int err = change_watch_open(card.watch, card.options.state, card.options.present);
    if (err < 0)
        return err;
    // A file that cannot be read now gives its events once it can.
    take_in_changes(card);
    change_watch_set_pending(card.watch, !card.changed.empty());
    return 0;
}

int on_poll_descriptors_count(snd_ctl_ext_t *ext)
{
    const int err = open_watch(card_of(ext));
    return err < 0 ? err : 2;
}

int on_poll_descriptors(snd_ctl_ext_t *ext, struct pollfd *descriptors, unsigned int space)
{
    usb_card &card = card_of(ext);
    const int err = open_watch(card);
    if (err < 0)
        return err;
    const int fds[] = {card.watch.changes, card.watch.pending};
    unsigned int filled = 0;
    for (; filled < space && filled < 2; ++filled) {
        descriptors[filled].fd = fds[filled];
        descriptors[filled].events = POLLIN | POLLERR | POLLNVAL;
        descriptors[filled].revents = 0;
    }
    return static_cast<int>(filled);
}

// Either descriptor readable means events may wait.
int on_poll_revents(snd_ctl_ext_t *, struct pollfd *descriptors, unsigned int count, unsigned short *revents)
{
    *revents = 0;
    for (unsigned int i = 0; i < count; ++i)
        *revents |= descriptors[i].revents;
    return 0;
}

int on_read_event(snd_ctl_ext_t *ext, snd_ctl_elem_id_t *id, unsigned int *event_mask)
{
    usb_card &card = card_of(ext);
    if (change_watch_is_open(card.watch))
        change_watch_drain(card.watch);
    // A file that cannot be read now gives its events once it can.
    take_in_changes(card);
    if (card.changed.empty())
        return -EAGAIN;
    const auto [index, mask] = card.changed.front();
    card.changed.pop_front();
    change_watch_set_pending(card.watch, !card.changed.empty());
    snd_ctl_elem_id_clear(id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, card.elements[index].name.c_str());
    snd_ctl_elem_id_set_numid(id, static_cast<unsigned>(index + 1));
    *event_mask = mask;
    return 1;
}

snd_ctl_ext_callback_t card_callbacks()
{
    snd_ctl_ext_callback_t callbacks{};
    callbacks.close = on_close;
    callbacks.elem_count = on_elem_count;
    callbacks.elem_list = on_elem_list;
    callbacks.find_elem = on_find_elem;
    callbacks.get_attribute = on_get_attribute;
    callbacks.get_integer_info = on_get_integer_info;
    callbacks.get_enumerated_info = on_get_enumerated_info;
    callbacks.get_enumerated_name = on_get_enumerated_name;
    callbacks.read_integer = on_read_integer;
    callbacks.write_integer = on_write_integer;
    callbacks.read_enumerated = on_read_enumerated;
    callbacks.write_enumerated = on_write_enumerated;
    callbacks.subscribe_events = on_subscribe_events;
    callbacks.read_event = on_read_event;
    callbacks.poll_descriptors_count = on_poll_descriptors_count;
    callbacks.poll_descriptors = on_poll_descriptors;
    callbacks.poll_revents = on_poll_revents;
    return callbacks;
}

const snd_ctl_ext_callback_t callbacks = card_callbacks();

void copy_field(char *field, size_t bytes, const std::string &text)
{
    std::snprintf(field, bytes, "%s", text.c_str());
}

int open_usb_card(snd_ctl_t **handle, const char *name, snd_config_t *conf, int mode)
{
    auto card = std::make_unique<usb_card>();
    int err = card_options_parse(conf, card->options);
    if (err < 0)
        return err;
    card->elements = card_elements(card->options.variant);
    card->plugged_in = is_plugged_in(card->options);
    err = card_state_read(card->options.state, card->elements, card->values, card->version);
    if (err < 0)
        return err;

    snd_ctl_ext_t &ext = card->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = static_cast<int>(card->options.card);
    copy_field(ext.id, sizeof ext.id, card->options.id);
    copy_field(ext.driver, sizeof ext.driver, "USB-Audio");
    copy_field(ext.name, sizeof ext.name, card->options.name);
    copy_field(ext.longname, sizeof ext.longname, card->options.longname);
    copy_field(ext.mixername, sizeof ext.mixername, "USB Mixer");
    ext.poll_fd = -1; // the descriptors come from on_poll_descriptors
    ext.callback = &callbacks;
    ext.private_data = card.get();
    ext.tlv.c = on_tlv;
    err = snd_ctl_ext_create(&ext, name, mode);
    if (err < 0)
        return err;
    // From here on the control handle owns the card: closing it frees it.
    *handle = card.release()->ext.handle;
    return 0;
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(phoneaud_usb_card)
{
    (void)root;
    try {
        return open_usb_card(handlep, name, conf, mode);
    } catch (const std::bad_alloc &) {
        return -ENOMEM;
    }
}

SND_CTL_PLUGIN_SYMBOL(phoneaud_usb_card)

} // extern "C"
#pragma GCC visibility pop
