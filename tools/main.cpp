// flyover-maps: the command line.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/atomic_file.h"
#include "media/standard_streams.h"
#include "terrain/terrain.h"
#include "tools/maps_tool.h"

#ifndef FLYOVER_VERSION
// Stands in when the build defines no version. It has to be a string literal, since maps_main
// joins it to the program's name by placing the two side by side.
#define FLYOVER_VERSION "0.0.0"
#endif

namespace {

// These words have to match the names the command classes below register: a command missing here
// would be turned away by unknown_command before CLI11 sees it.
constexpr const char* kCommands[] = {"generate", "convert", "info", "preview"};

// The command the command line names, or "" for none.
std::string command_named(int argc, char** argv) {
    // With the program's name alone there is no first word to compare. Only argv[1] is looked at,
    // so a command that follows an option is not found.
    if (argc < 2) return {};
    for (const char* command : kCommands)
        if (std::string(argv[1]) == command) return command;
    return {};
}

// A command line of the wrong shape: the message, and where the usage is
// (convert's help has examples too); status 2.
int usage_error(const std::string& message, const std::string& command = {}) {
    // With command "convert" the message points to 'flyover-maps convert --help'; without a
    // command it points to the general help.
    const std::string help = command.empty() ? "flyover-maps --help" : "flyover-maps " + command + " --help";
    std::fprintf(stderr, "flyover-maps: %s\nRun '%s' for usage%s.\n", message.c_str(), help.c_str(),
                 command == "convert" ? " and examples" : "");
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

// CLI11 keeps references to both strings and fills them during the parse, so `out` has to outlive
// it. Positionals are filled in the order they are declared, hence the height map before the
// colour map.
void add_pair(CLI::App& command, maps_tool::OutputPair& out) {
    command.add_option("HEIGHT.bmp", out.height, "Height map file to write")
        ->required()
        ->type_name("")
        ->check(kNotEmpty);
    command.add_option("COLOR.bmp", out.color, "Colour map file to write")->required()->type_name("")->check(kNotEmpty);
}

// toupper is undefined for negative values other than EOF, and a plain char may be negative, so
// each one goes through unsigned char first.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// An output named for another format would hold what its name does not
// say: "" when `name` ends in `extension` (any case) or has no extension.
std::string misnamed_output(const std::string& role, const std::string& name, const std::string& what,
                            const std::string& extension) {
    // "-" stands for a stream and has no extension to compare.
    if (name == "-") return {};
    // The extension is taken from the last path component and lowered before comparing, so
    // "out/map.BMP" passes for ".bmp" while "map.png" is refused. A name such as "maps.d/height"
    // has no extension and passes, the dot in its folder not counting.
    std::string given = std::filesystem::path(name).filename().extension().string();
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (given.empty() || given == extension) return {};
    // substr(1) drops the dot, so ".bmp" reads as "a BMP file" in the message; `extension`
    // therefore has to start with one.
    return role + " " + name + ": " + what + " is a " + upper(extension.substr(1)) + " file; name it *" + extension +
           " or without an extension";
}

// The height map's name is checked first, and when both are wrong only that one is reported.
std::string misnamed_pair(const maps_tool::OutputPair& out) {
    if (auto error = misnamed_output("HEIGHT.bmp", out.height, "the height map", ".bmp"); !error.empty()) return error;
    return misnamed_output("COLOR.bmp", out.color, "the colour map", ".bmp");
}

// Pairs a label for messages, such as "COLOR.bmp c.bmp", with the bare path.
std::vector<media::NamedFile> pair_outputs(const maps_tool::OutputPair& out) {
    return {{"HEIGHT.bmp " + out.height, out.height}, {"COLOR.bmp " + out.color, out.color}};
}

// "frobnicate: unknown command ..." for a first word that names none.
std::string unknown_command(int argc, char** argv) {
    // A missing first word and one starting with '-' give "" as well: they are left to CLI11,
    // which handles --help and --version and reports a command that is not there.
    if (argc < 2 || argv[1][0] == '-' || !command_named(argc, argv).empty()) return {};
    return std::string("unknown command '") + argv[1] + "' (the commands are generate, convert, info and preview)";
}

// Each command below declares its options on the command line it is given
// and, once that is parsed, checks their values and runs. CLI11 keeps
// pointers to the members it fills, so a command stays where it was made.
class Command {
public:
    // A copy would have its own members while the options still filled those of the original.
    // Declaring these also keeps the compiler from supplying moves, which would go wrong in the
    // same way.
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    bool parsed() const { return app_->parsed(); }

protected:
    // The parent App owns the subcommand and this class keeps a plain pointer to it, so the parent
    // has to outlive the command.
    Command(CLI::App& parent, const std::string& name, const std::string& description)
        : app_(parent.add_subcommand(name, description)) {}
    CLI::App& app() const { return *app_; }

private:
    CLI::App* app_;
};

// Needs no input file: a seed, which may be left out, and the two maps to write.
class Generate : public Command {
public:
    explicit Generate(CLI::App& parent)
        : Command(parent, "generate", "Generate a terrain: a height map and a colour map") {
        // The seed is taken as text so that parse_seed judges it and words the error, rather than
        // CLI11's number conversion. The text stays empty when the option is not given.
        app()
            .add_option("--seed", seed_text_,
                        "Terrain seed, 0 to 4294967295 (default " + std::to_string(terrain::kDefaultSeed) +
                            ", the built-in terrain)")
            ->type_name("N");
        add_pair(app(), out_);
    }

    // The seed, clashing outputs and misnamed outputs are checked in that order, and the first
    // mistake ends the run with status 2 before any terrain is made.
    int run() const {
        std::uint32_t seed = terrain::kDefaultSeed;
        if (!seed_text_.empty())
            if (const auto error = maps_tool::parse_seed(seed_text_, seed); !error.empty()) return bad_value(error);
        // No files are read here, so the list of inputs is empty and the two outputs have only
        // each other to clash with.
        if (const auto collision = media::colliding_files(pair_outputs(out_), {}); !collision.empty())
            return bad_value(collision);
        if (const auto misnamed = misnamed_pair(out_); !misnamed.empty()) return bad_value(misnamed);
        return maps_tool::generate(seed, out_);
    }

private:
    std::string seed_text_;
    maps_tool::OutputPair out_;
};

// Makes a map pair from an input that may come as --height or as the first plain file, with output
// names that may be left out. CLI11 can't settle those combinations, so the constructor only
// collects words; take_files and take_values then turn them into `options_`, which run checks and
// hands to convert.
class Convert : public Command {
public:
    explicit Convert(CLI::App& parent)
        : Command(parent, "convert",
                  "Make a map pair from ordinary images (PNG, JPEG, BMP, TGA; any size, 8 or 16 bits) or from "
                  "elevation data (SRTM .hgt tiles; GeoTIFF/TIFF rasters of one sample a pixel: 8, 16 or 32-bit "
                  "integers, signed or not, or 32 or 64-bit floats, in strips or tiles).\n"
                  "The plane flies at altitudes up to 1000 and a map height h stands for altitude 8h, so ground "
                  "above height 125 stands above the flight ceiling. By default the heights go from 0 up to the "
                  "highest that leaves at most 3% of the map above 125, about as much as the generated terrain "
                  "has.") {
        // This fills the same member that take_files fills from the first plain file, so
        // everything after take_files sees one input, however it was given.
        app()
            .add_option("--height", options_.height_image,
                        "Height image (a colour image gives its luminance), .hgt tile or TIFF elevation raster; "
                        "'-': standard input (or give it as INPUT)")
            ->type_name("FILE")
            ->check(kNotEmpty);
        app()
            .add_option("--color", options_.color_image,
                        "Colour image, quantized to 255 colours (entry 0 stays the sky), or 'auto' (the default): "
                        "painted from the heights as generated terrain is (water, sand, grass, forest, rock, snow)")
            ->type_name("IMAGE|auto")
            ->check(kNotEmpty);
        app()
            .add_option("--height-range", range_text_,
                        "Input heights LO..HI (image units or metres) that become the sea level .. the maximum "
                        "height, clamping outside; at or below LO is the sea (default: the lowest..highest, "
                        "elevation data from 0)")
            ->type_name("LO:HI");
        app().add_option("--sea-level", sea_text_, "Map height of the sea and of LO (default 0)")->type_name("N");
        app()
            .add_option("--max-height", max_text_,
                        "Map height of HI, up to 255 (default: the highest that flies well; above 125 is "
                        "above the flight ceiling)")
            ->type_name("N");
        app()
            .add_option("--crop", crop_text_, "Use only this rectangle of the input(s), in their pixels")
            ->type_name("X,Y,W,H");
        app().add_flag("--no-dither", no_dither_, "Map colours to the nearest palette colour without dithering");
        // IsMember refuses other words during the parse, so take_values has to tell apart only
        // "sea", "land" and the empty text of an option not given. --edges works the same way.
        app()
            .add_option("--voids", voids_text_,
                        "Fill elevation data's voids as sea or as land (default: each by the data around it; a "
                        "void at the edge among land as low as the coast is sea)")
            ->check(CLI::IsMember({"sea", "land"}))
            ->type_name("sea|land");
        app()
            .add_option("--edges", edges_text_,
                        "The map repeats at its edges: 'seamless' bends the heights so that opposite edges meet, "
                        "'keep' leaves them as they are (default: seamless for elevation data, keep for images)")
            ->check(CLI::IsMember({"seamless", "keep"}))
            ->type_name("seamless|keep");
        // One list takes the input and the outputs together, because whether the first file is the
        // input depends on --height, which may come later on the command line. take_files sorts
        // them out after the parse.
        app()
            .add_option("FILES", files_,
                        "INPUT, the heights (when --height is not given), then HEIGHT.bmp COLOR.bmp, the maps to "
                        "write (default: INPUT's name with -height.bmp and -color.bmp, in the current folder)")
            ->expected(0, 3)
            ->type_name("[INPUT] [HEIGHT.bmp COLOR.bmp]")
            ->check(kNotEmpty);
        app().footer(
            "Examples:\n"
            "  flyover-maps convert photo.jpg\n"
            "      heights from the photo's brightness, colours painted: photo-height.bmp, photo-color.bmp\n"
            "  flyover-maps convert N46E007.hgt --color alps.jpg\n"
            "      heights from an SRTM tile, colours from a photo of the same place\n"
            "  flyover-maps convert --height N46E007.hgt --crop 300,300,600,600 alps-h.bmp alps-c.bmp\n"
            "      the middle of the tile, into maps named here\n"
            "  flyover h.bmp c.bmp    flies them; flyover-maps info h.bmp says what a file is");
    }

    // The files are settled first, since the clash and name checks below need the final paths. A
    // wrong combination of files points to the help; a wrong value gets a single line.
    int run() {
        if (const auto error = take_files(); !error.empty()) return usage_error(error, "convert");
        if (const auto error = take_values(); !error.empty()) return bad_value(error);
        // The input is listed as --height even if it was given as a plain file. The colour image
        // joins it only when it names a file: the word for painted colours is no path and must not
        // be compared as one.
        std::vector<media::NamedFile> images = {{"--height " + options_.height_image, options_.height_image}};
        if (options_.color_image != maps_tool::kAutoColor)
            images.push_back({"--color " + options_.color_image, options_.color_image});
        if (const auto collision = media::colliding_files(pair_outputs(options_.out), images); !collision.empty())
            return bad_value(collision);
        if (const auto misnamed = misnamed_pair(options_.out); !misnamed.empty()) return bad_value(misnamed);
        const int status = maps_tool::convert(options_);
        // Said only after success and only when the names were derived, as the user has not typed
        // them and may not know where to look.
        if (status == 0 && named_after_input_) std::fprintf(stderr, "flyover-maps: %s\n", where_written().c_str());
        return status;
    }

private:
    // The input and the outputs from the files given: the message when they
    // do not fit together, or "".
    std::string take_files() {
        // Works on a copy, which shrinks as files are assigned. "a.jpg h.bmp c.bmp" gives a.jpg as
        // the input and leaves two outputs; with --height a.jpg, "h.bmp c.bmp" arrives at the same
        // result.
        std::vector<std::string> rest = files_;
        if (options_.height_image.empty()) {
            if (rest.empty()) return "no input: give an image or elevation file (flyover-maps convert photo.jpg)";
            options_.height_image = rest.front();
            rest.erase(rest.begin());
        }
        if (rest.size() == 2) {
            options_.out = {rest[0], rest[1]};
            return {};
        }
        // One file is left here, or three when --height was given as well. Neither makes a pair,
        // and guessing could overwrite a file meant as input.
        if (!rest.empty())
            return "give both HEIGHT.bmp and COLOR.bmp, or neither (they are then named after " +
                   options_.height_image + ")";
        // A pipe's name (/dev/fd/63) says nothing of what it holds.
        std::error_code error;
        // A regular file lends its name to the maps; standard input, a pipe or a device can't. A
        // path that does not exist passes this test, so a mistyped name is not answered with a
        // request for output names. The error_code overloads keep a failed look-up from throwing.
        if (options_.height_image == "-" || (std::filesystem::exists(options_.height_image, error) &&
                                             !std::filesystem::is_regular_file(options_.height_image, error)))
            return "the maps of " +
                   (options_.height_image == "-" ? std::string("standard input") : options_.height_image) +
                   " need names: give HEIGHT.bmp and COLOR.bmp";
        // stem() drops the folder and the last extension, so "tiles/N46E007.hgt" becomes
        // "N46E007-height.bmp" and "N46E007-color.bmp", relative to the current folder and not
        // beside the input.
        const std::string stem = std::filesystem::path(options_.height_image).stem().string();
        options_.out = {stem + "-height.bmp", stem + "-color.bmp"};
        named_after_input_ = true;
        return {};
    }

    // "wrote photo-height.bmp and photo-color.bmp in /home/me".
    std::string where_written() const {
        // current_path can fail, for instance when the folder has been removed; the message then
        // falls back to general words instead of throwing after the maps are written.
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        return "wrote " + options_.out.height + " and " + options_.out.color + " in " +
               (error ? std::string("the current folder") : here.string());
    }

    // The options given as text, into `options_`: the message for the
    // first bad one, or "".
    std::string take_values() {
        // An empty text means the option was not given and leaves the default in `options_`
        // untouched. The same holds for the other texts below.
        if (!range_text_.empty()) {
            maps_tool::HeightRange range;
            if (auto error = maps_tool::parse_height_range(range_text_, range); !error.empty()) return error;
            options_.range = range;
        }
        if (!crop_text_.empty()) {
            maps_tool::Crop crop;
            if (auto error = maps_tool::parse_crop(crop_text_, crop); !error.empty()) return error;
            options_.crop = crop;
        }
        // This has to come before --max-height, which is compared with the sea level set here or,
        // without the option, with its default.
        if (!sea_text_.empty())
            if (auto error = maps_tool::parse_map_height("--sea-level", sea_text_, options_.sea_level); !error.empty())
                return error;
        if (!max_text_.empty()) {
            int max = 0;
            if (auto error = maps_tool::parse_map_height("--max-height", max_text_, max); !error.empty()) return error;
            // An equal value is refused too, as it would leave no heights between sea and top:
            // with a sea level of 20, 20 is an error and 21 is the lowest maximum accepted.
            if (max <= options_.sea_level)
                return "--max-height " + max_text_ + ": must be above the sea level (" +
                       std::to_string(options_.sea_level) + ")";
            options_.max_height = max;
        }
        // When neither word was given, the option keeps its default, which the help describes as
        // judging each void by the data around it.
        if (voids_text_ == "sea") options_.voids = media::VoidFill::sea;
        else if (voids_text_ == "land") options_.voids = media::VoidFill::land;
        // Not giving --edges differs from both words: the default depends on whether the input is
        // elevation data or an image, which is not known here.
        if (edges_text_ == "seamless") options_.seamless = true;
        else if (edges_text_ == "keep") options_.seamless = false;
        options_.dither = !no_dither_;
        return {};
    }

    // CLI11 writes the height and colour image names straight into this; take_files and
    // take_values fill in the rest from the members below.
    maps_tool::ConvertOptions options_;
    std::vector<std::string> files_;
    // Set by take_files when it makes up the output names, and read by run once the conversion has
    // succeeded.
    bool named_after_input_ = false;
    // Option values as typed, kept until take_values parses them.
    std::string range_text_, crop_text_, sea_text_, max_text_, voids_text_, edges_text_;
    bool no_dither_ = false;
};

// Takes one or more files and writes none, so there are no outputs to check for clashes or wrong
// extensions.
class Info : public Command {
public:
    explicit Info(CLI::App& parent) : Command(parent, "info", "Say whether files are usable maps, and if not why") {
        app().add_option("FILE", files_, "Map files to check")->required()->type_name("")->check(kNotEmpty);
    }

    // The status is 1 when at least one file is not a usable map, though the files after it are
    // still reported.
    int run() const { return maps_tool::info(files_); }

private:
    std::vector<std::string> files_;
};

// Reads a map pair and writes one PNG. Its three plain arguments are all required, and their order
// on the command line is the order in which they are declared here.
class Preview : public Command {
public:
    explicit Preview(CLI::App& parent)
        : Command(parent, "preview", "Draw the colour map from above, or the program's view from --view, as a PNG") {
        app().add_option("HEIGHT.bmp", height_, "Height map")->required()->type_name("")->check(kNotEmpty);
        app().add_option("COLOR.bmp", color_, "Colour map")->required()->type_name("")->check(kNotEmpty);
        app()
            .add_option("OUT.png", out_, "Picture to write ('-': standard output)")
            ->required()
            ->type_name("")
            ->check(kNotEmpty);
        app()
            .add_option("--view", view_text_,
                        "Render the terrain from map column X, row Y, altitude Z, pitch (horizon row + 1) "
                        "and heading (1920 a turn), as the program does; a map height h stands for "
                        "altitude 8h and the program flies at 50 to 1000")
            ->type_name("X,Y,Z,PITCH,HEADING");
    }

    int run() const {
        // Left empty, this asks for the map from above. With --view it is given a value first,
        // because parse_view fills in an existing View.
        std::optional<maps_tool::View> view;
        if (!view_text_.empty()) {
            view.emplace();
            if (const auto error = maps_tool::parse_view(view_text_, *view); !error.empty()) return bad_value(error);
        }
        // The picture is compared with both maps, so that writing it can't replace a map it is
        // drawn from.
        if (const auto collision = media::colliding_files(
                {{"OUT.png " + out_, out_}}, {{"HEIGHT.bmp " + height_, height_}, {"COLOR.bmp " + color_, color_}});
            !collision.empty())
            return bad_value(collision);
        if (const auto misnamed = misnamed_output("OUT.png", out_, "the picture", ".png"); !misnamed.empty())
            return bad_value(misnamed);
        return maps_tool::preview(height_, color_, out_, view);
    }

private:
    std::string height_, color_, out_, view_text_;
};

// The status to exit with when the parse ends the run (help, the version, a
// mistake); none when a command is to run.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
    // CLI11 ends a parse by throwing, for help and the version as well as for mistakes. Those
    // requests derive from ParseError, so their handlers have to come first; otherwise --help
    // would be reported as a usage error with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // exit prints the text asked for and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Mistakes get this program's own message and status 2 instead of CLI11's exit codes, with
        // the help of the command named first, if there is one.
        return usage_error(e.what(), command_named(argc, argv));
    }
    return std::nullopt;
}

// Sets up the commands, parses the command line and runs the command it names; the result is the
// exit status. `app` is declared before the commands and so is destroyed after them, which keeps
// their pointers into it valid.
int maps_main(int argc, char** argv) {
    CLI::App app{
        "flyover-maps: makes, converts, checks and previews flyover's map files\n"
        "(8-bit 512x512 BMP files: a height map and a colour map).",
        "flyover-maps"};
    app.set_version_flag("--version", "flyover-maps " FLYOVER_VERSION);
    // Exactly one command has to be given; the choice at the end relies on this.
    app.require_subcommand(1);
    // Comes before the parse so that a mistyped command gets the list of commands instead of
    // CLI11's complaint about an unexpected argument.
    if (const auto unknown = unknown_command(argc, argv); !unknown.empty()) return usage_error(unknown);

    // The constructors register the subcommands, so all four have to exist before the parse. They
    // stay in place until the end because CLI11 writes the parsed values into their members.
    Generate generate(app);
    Convert convert(app);
    Info info(app);
    Preview preview(app);
    if (const auto status = parse_command_line(app, argc, argv)) return *status;

    if (generate.parsed()) return generate.run();
    if (convert.parsed()) return convert.run();
    if (info.parsed()) return info.run();
    return preview.run();  // the parse requires one command
}

}  // namespace

// Both preparations come before maps_main, which may open and write files. On POSIX systems a file
// opened while descriptor 0, 1 or 2 is closed takes that number, and messages could then end up
// inside a map.
int main(int argc, char** argv) {
    media::open_missing_standard_streams();
    media::remove_temporary_files_on_signals();
    // maps_main is an argument here, so it has run to its end, its commands destroyed, before the
    // standard output is finished. Its status goes through that call, whose result is what the
    // process returns.
    return media::finish_standard_output("flyover-maps", maps_main(argc, argv));
}
