// flyover-maps: the command line.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/atomic_file.h"
#include "media/standard_streams.h"
#include "terrain/terrain.h"
#include "tools/maps_tool.h"

#ifndef FLYOVER_VERSION
#define FLYOVER_VERSION "0.0.0"
#endif

namespace {

int usage_error(const std::string& message) {
    std::fprintf(stderr, "flyover-maps: %s\nRun 'flyover-maps --help' for usage.\n", message.c_str());
    return 2;
}

// A value that is wrong in itself: one line naming it, status 2.
int bad_value(const std::string& message) {
    std::fprintf(stderr, "flyover-maps: %s\n", message.c_str());
    return 2;
}

// An empty file name is a mistake, not "no file".
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("an empty name") : std::string(); }, "", "NOT_EMPTY");

void add_pair(CLI::App& command, maps_tool::OutputPair& out) {
    command.add_option("HEIGHT.bmp", out.height, "Height map file to write")
        ->required()
        ->type_name("")
        ->check(kNotEmpty);
    command.add_option("COLOR.bmp", out.color, "Colour map file to write")->required()->type_name("")->check(kNotEmpty);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// An output named for another format would hold what its name does not
// say: "" when `name` ends in `extension` (any case) or has no extension.
std::string misnamed_output(const std::string& role, const std::string& name, const std::string& what,
                            const std::string& extension) {
    if (name == "-") return {};
    std::string given = std::filesystem::path(name).filename().extension().string();
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (given.empty() || given == extension) return {};
    return role + " " + name + ": " + what + " is a " + upper(extension.substr(1)) + " file; name it *" + extension +
           " or without an extension";
}

std::string misnamed_pair(const maps_tool::OutputPair& out) {
    if (auto error = misnamed_output("HEIGHT.bmp", out.height, "the height map", ".bmp"); !error.empty()) return error;
    return misnamed_output("COLOR.bmp", out.color, "the colour map", ".bmp");
}

std::vector<media::NamedFile> pair_outputs(const maps_tool::OutputPair& out) {
    return {{"HEIGHT.bmp " + out.height, out.height}, {"COLOR.bmp " + out.color, out.color}};
}

constexpr const char* kCommands[] = {"generate", "convert", "info", "preview"};

// "frobnicate: unknown command ..." for a first word that names none.
std::string unknown_command(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return {};
    for (const char* command : kCommands)
        if (std::string(argv[1]) == command) return {};
    return std::string("unknown command '") + argv[1] + "' (the commands are generate, convert, info and preview)";
}

int maps_main(int argc, char** argv) {
    CLI::App app{
        "flyover-maps: makes, converts, checks and previews flyover's map files\n"
        "(8-bit 512x512 BMP files: a height map and a colour map).",
        "flyover-maps"};
    app.set_version_flag("--version", "flyover-maps " FLYOVER_VERSION);
    app.require_subcommand(1);
    if (const auto unknown = unknown_command(argc, argv); !unknown.empty()) return usage_error(unknown);

    std::string seed_text;
    maps_tool::OutputPair generated;
    CLI::App* generate = app.add_subcommand("generate", "Generate a terrain: a height map and a colour map");
    generate
        ->add_option("--seed", seed_text,
                     "Terrain seed, 0 to 4294967295 (default " + std::to_string(terrain::kDefaultSeed) +
                         ", the built-in terrain)")
        ->type_name("N");
    add_pair(*generate, generated);

    maps_tool::ConvertOptions convert_options;
    std::string range_text, crop_text, sea_text, max_text;
    bool no_dither = false;
    CLI::App* convert = app.add_subcommand(
        "convert",
        "Make a map pair from ordinary images (PNG, JPEG, BMP, TGA; any size, 8 or 16 bits) or from elevation "
        "data (SRTM .hgt tiles; GeoTIFF/TIFF rasters of one sample a pixel: 8, 16 or 32-bit integers, signed or "
        "not, or 32 or 64-bit floats, in strips or tiles).\n"
        "The plane flies at altitudes up to 1000 and a map height h stands for altitude 8h, so ground above "
        "height 125 stands above the flight ceiling. By default the heights go from 0 up to the highest that "
        "leaves at most 3% of the map above 125, about as much as the generated terrain has.");
    convert
        ->add_option("--height", convert_options.height_image,
                     "Height image (a colour image gives its luminance), .hgt tile or TIFF elevation raster; "
                     "'-': standard input")
        ->required()
        ->type_name("FILE")
        ->check(kNotEmpty);
    convert
        ->add_option("--color", convert_options.color_image,
                     "Colour image, quantized to 255 colours (entry 0 stays the sky), or 'auto': painted from "
                     "the heights as generated terrain is (water, sand, grass, forest, rock, snow)")
        ->required()
        ->type_name("IMAGE|auto")
        ->check(kNotEmpty);
    convert
        ->add_option("--height-range", range_text,
                     "Input heights LO..HI (image units or metres) that become the sea level .. the maximum "
                     "height, clamping outside; at or below LO is the sea (default: the lowest..highest, "
                     "elevation data from 0)")
        ->type_name("LO:HI");
    convert->add_option("--sea-level", sea_text, "Map height of the sea and of LO (default 0)")->type_name("N");
    convert
        ->add_option("--max-height", max_text,
                     "Map height of HI, up to 255 (default: the highest that flies well; above 125 is "
                     "above the flight ceiling)")
        ->type_name("N");
    convert->add_option("--crop", crop_text, "Use only this rectangle of the input(s), in their pixels")
        ->type_name("X,Y,W,H");
    convert->add_flag("--no-dither", no_dither, "Map colours to the nearest palette colour without dithering");
    std::string voids_text, edges_text;
    convert
        ->add_option("--voids", voids_text,
                     "Fill elevation data's voids as sea or as land (default: each by the data around it; a void "
                     "at the edge among land as low as the coast is sea)")
        ->check(CLI::IsMember({"sea", "land"}))
        ->type_name("sea|land");
    convert
        ->add_option("--edges", edges_text,
                     "The map repeats at its edges: 'seamless' bends the heights so that opposite edges meet, "
                     "'keep' leaves them as they are (default: seamless for elevation data, keep for images)")
        ->check(CLI::IsMember({"seamless", "keep"}))
        ->type_name("seamless|keep");
    add_pair(*convert, convert_options.out);

    std::vector<std::string> info_files;
    CLI::App* info = app.add_subcommand("info", "Say whether files are usable maps, and if not why");
    info->add_option("FILE", info_files, "Map files to check")->required()->type_name("")->check(kNotEmpty);

    std::string preview_height, preview_color, preview_out, view_text;
    CLI::App* preview =
        app.add_subcommand("preview", "Draw the colour map from above, or the program's view from --view, as a PNG");
    preview->add_option("HEIGHT.bmp", preview_height, "Height map")->required()->type_name("")->check(kNotEmpty);
    preview->add_option("COLOR.bmp", preview_color, "Colour map")->required()->type_name("")->check(kNotEmpty);
    preview->add_option("OUT.png", preview_out, "Picture to write ('-': standard output)")
        ->required()
        ->type_name("")
        ->check(kNotEmpty);
    preview
        ->add_option("--view", view_text,
                     "Render the terrain from map column X, row Y, altitude Z, pitch (horizon row + 1) "
                     "and heading (1920 a turn), as the program does; a map height h stands for "
                     "altitude 8h and the program flies at 50 to 1000")
        ->type_name("X,Y,Z,PITCH,HEADING");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }

    if (generate->parsed()) {
        std::uint32_t seed = terrain::kDefaultSeed;
        if (!seed_text.empty())
            if (const auto error = maps_tool::parse_seed(seed_text, seed); !error.empty()) return bad_value(error);
        if (const auto collision = media::colliding_files(pair_outputs(generated), {}); !collision.empty())
            return bad_value(collision);
        if (const auto misnamed = misnamed_pair(generated); !misnamed.empty()) return bad_value(misnamed);
        return maps_tool::generate(seed, generated);
    }
    if (convert->parsed()) {
        if (!range_text.empty()) {
            maps_tool::HeightRange range;
            if (const auto error = maps_tool::parse_height_range(range_text, range); !error.empty())
                return bad_value(error);
            convert_options.range = range;
        }
        if (!crop_text.empty()) {
            maps_tool::Crop crop;
            if (const auto error = maps_tool::parse_crop(crop_text, crop); !error.empty()) return bad_value(error);
            convert_options.crop = crop;
        }
        if (!sea_text.empty())
            if (const auto error = maps_tool::parse_map_height("--sea-level", sea_text, convert_options.sea_level);
                !error.empty())
                return bad_value(error);
        if (!max_text.empty()) {
            int max = 0;
            if (const auto error = maps_tool::parse_map_height("--max-height", max_text, max); !error.empty())
                return bad_value(error);
            if (max <= convert_options.sea_level)
                return bad_value("--max-height " + max_text + ": must be above the sea level (" +
                                 std::to_string(convert_options.sea_level) + ")");
            convert_options.max_height = max;
        }
        if (voids_text == "sea") convert_options.voids = media::VoidFill::sea;
        else if (voids_text == "land") convert_options.voids = media::VoidFill::land;
        if (edges_text == "seamless") convert_options.seamless = true;
        else if (edges_text == "keep") convert_options.seamless = false;
        std::vector<media::NamedFile> images = {
            {"--height " + convert_options.height_image, convert_options.height_image}};
        if (convert_options.color_image != "auto")
            images.push_back({"--color " + convert_options.color_image, convert_options.color_image});
        if (const auto collision = media::colliding_files(pair_outputs(convert_options.out), images);
            !collision.empty())
            return bad_value(collision);
        if (const auto misnamed = misnamed_pair(convert_options.out); !misnamed.empty()) return bad_value(misnamed);
        convert_options.dither = !no_dither;
        return maps_tool::convert(convert_options);
    }
    if (info->parsed()) return maps_tool::info(info_files);

    std::optional<maps_tool::View> view;
    if (!view_text.empty()) {
        view.emplace();
        if (const auto error = maps_tool::parse_view(view_text, *view); !error.empty()) return bad_value(error);
    }
    if (const auto collision = media::colliding_files(
            {{"OUT.png " + preview_out, preview_out}},
            {{"HEIGHT.bmp " + preview_height, preview_height}, {"COLOR.bmp " + preview_color, preview_color}});
        !collision.empty())
        return bad_value(collision);
    if (const auto misnamed = misnamed_output("OUT.png", preview_out, "the picture", ".png"); !misnamed.empty())
        return bad_value(misnamed);
    return maps_tool::preview(preview_height, preview_color, preview_out, view);
}

}  // namespace

int main(int argc, char** argv) {
    media::open_missing_standard_streams();
    media::remove_temporary_files_on_signals();
    return media::finish_standard_output("flyover-maps", maps_main(argc, argv));
}
