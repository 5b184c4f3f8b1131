// The FFmpeg functions the capture resolves at run time, typed from Debian's headers. The libraries
// are never linked.
#pragma once

#include "common/dynamic_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

// The load function below takes a pointer to this class and nothing here looks inside it, so the
// forward declaration is enough and users of this header are spared another include.
class Error;

// The encoder side: finding and opening a codec, the send-frame and receive-packet pair, and the
// packet helpers. The av_packet functions stand here despite their general prefix because
// libavcodec exports them, and a symbol has to be looked up in the library that has it. X receives
// a bare name, so an entry must spell the function exactly as the FFmpeg headers declare it; a
// misspelt one has no declaration to take a type from.
#define VORLAX_AVCODEC_FUNCTIONS(X)                                                                              \
  X(avcodec_find_encoder_by_name)                                                                                \
  X(avcodec_find_encoder)                                                                                        \
  X(avcodec_alloc_context3)                                                                                      \
  X(avcodec_open2)                                                                                               \
  X(avcodec_free_context)                                                                                        \
  X(avcodec_send_frame)                                                                                          \
  X(avcodec_receive_packet)                                                                                      \
  X(avcodec_parameters_from_context)                                                                             \
  X(avcodec_get_hw_config)                                                                                       \
  X(av_codec_iterate)                                                                                            \
  X(av_packet_alloc)                                                                                             \
  X(av_packet_free)                                                                                              \
  X(av_packet_rescale_ts)                                                                                        \
  X(av_packet_unref)

// The container side: choosing a format, adding streams, writing the file and closing it. FFmpeg
// expects the header before the first packet and the trailer after the last, and the trailer has
// to be written while the output context and its file are still open. Code that calls through
// these entries keeps that order itself, since a table of functions cannot enforce it.
#define VORLAX_AVFORMAT_FUNCTIONS(X)                                                                             \
  X(avformat_alloc_output_context2)                                                                              \
  X(avformat_new_stream)                                                                                         \
  X(avformat_write_header)                                                                                       \
  X(av_guess_format)                                                                                             \
  X(av_interleaved_write_frame)                                                                                  \
  X(av_write_trailer)                                                                                            \
  X(avformat_free_context)                                                                                       \
  X(avformat_query_codec)                                                                                        \
  X(avio_open)                                                                                                   \
  X(avio_closep)

// Helpers the other libraries lean on: channel layouts, frames, dictionaries, options, rational
// numbers, hardware contexts and logging. Several come in pairs that belong together, such as
// av_frame_alloc with av_frame_free, av_dict_parse_string with av_dict_free, and av_buffer_ref
// with av_buffer_unref. Whoever adds an allocating function here should add its releasing partner
// too, because nothing is linked and a function absent from the lists cannot be reached through
// the table.
#define VORLAX_AVUTIL_FUNCTIONS(X)                                                                               \
  X(av_channel_layout_default)                                                                                   \
  X(av_channel_layout_copy)                                                                                      \
  X(av_opt_set_chlayout)                                                                                         \
  X(av_frame_alloc)                                                                                              \
  X(av_frame_get_buffer)                                                                                         \
  X(av_frame_free)                                                                                               \
  X(av_frame_make_writable)                                                                                      \
  X(av_strerror)                                                                                                 \
  X(av_reduce)                                                                                                   \
  X(av_dict_parse_string)                                                                                        \
  X(av_dict_get)                                                                                                 \
  X(av_dict_free)                                                                                                \
  X(av_opt_set_int)                                                                                              \
  X(av_opt_set_sample_fmt)                                                                                       \
  X(av_compare_ts)                                                                                               \
  X(av_get_bytes_per_sample)                                                                                     \
  X(av_sample_fmt_is_planar)                                                                                     \
  X(av_d2q)                                                                                                      \
  X(av_hwdevice_get_type_name)                                                                                   \
  X(av_hwdevice_ctx_create)                                                                                      \
  X(av_hwframe_ctx_alloc)                                                                                        \
  X(av_hwframe_ctx_init)                                                                                         \
  X(av_hwframe_transfer_data)                                                                                    \
  X(av_hwframe_get_buffer)                                                                                       \
  X(av_buffer_ref)                                                                                               \
  X(av_buffer_unref)                                                                                             \
  X(av_log_set_callback)                                                                                         \
  X(av_log_format_line2)

// Pixel conversion. sws_getCachedContext takes the previous context and hands it back when the
// sizes and formats still match, otherwise it frees that one and makes another, so a caller must
// store the returned pointer in place of the old one and free just the last.
#define VORLAX_SWSCALE_FUNCTIONS(X)                                                                              \
  X(sws_getCachedContext)                                                                                        \
  X(sws_scale)                                                                                                   \
  X(sws_freeContext)

// Sample conversion. A context from swr_alloc has to be given its options before swr_init, and the
// setters for those, such as av_opt_set_chlayout and av_opt_set_sample_fmt, are in the libavutil
// list, so this list is of little use without that one.
#define VORLAX_SWRESAMPLE_FUNCTIONS(X)                                                                           \
  X(swr_alloc)                                                                                                   \
  X(swr_init)                                                                                                    \
  X(swr_free)                                                                                                    \
  X(swr_convert)                                                                                                 \
  X(swr_next_pts)

// Joins the five lists so that one expansion covers the whole table. A function added to a
// library's list therefore shows up in everything built from this macro with no second edit. The
// entries carry no separators between them, so whatever is passed as X has to end its own
// declaration or statement.
#define VORLAX_FFMPEG_FUNCTIONS(X)                                                                               \
  VORLAX_AVCODEC_FUNCTIONS(X)                                                                                    \
  VORLAX_AVFORMAT_FUNCTIONS(X)                                                                                   \
  VORLAX_AVUTIL_FUNCTIONS(X)                                                                                     \
  VORLAX_SWSCALE_FUNCTIONS(X)                                                                                    \
  VORLAX_SWRESAMPLE_FUNCTIONS(X)

// A table of function pointers with one member per listed name, in the order of the lists: codec,
// format, utility, scaling, resampling. Member names equal the FFmpeg names, so a call through the
// table reads like the direct call with a pointer in front of it.
struct FFmpegFunctions
{
  // There is no semicolon after this line because the macro passed in supplies what ends a member.
  // Generating the members from the same lists that name the symbols keeps the two from drifting
  // apart: a name cannot be in a list and be missing from the struct.
  VORLAX_FFMPEG_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
};

// Loads the libraries once (under the loader's lock) and returns the table; null with the reason when they
// cannot be loaded.
const FFmpegFunctions* LoadFFmpegFunctions(Error* error);
