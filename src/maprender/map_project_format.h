#pragma once
// The byte layout of the map project file (".vx"), shared by the reader and
// by the fixture writer. All numbers are little-endian 32-bit words unless a
// field says otherwise; floats are IEEE single precision; offsets are file
// offsets unless a field says it is relative to a block.
//
// Header: 33 words at the start of the file (offset 0).
//
// Places this system fixes for fields that the renderer keeps but does not
// interpret itself (one layout, used by reader and writer alike):
// - Header word 11: number of resource descriptors; word 12: size of one
//   resource descriptor; word 17: offset inside block D of the descriptor
//   table. Block D therefore holds the resource-descriptor table.
// - Header word 13: number of frame records; word 14: size of one frame
//   record; word 20: offset inside block B of the frame table.
// - Header word 15: number of floats of the map settings record; word 19:
//   offset inside block B of that record. Settings floats 15 to 17 are the
//   camera start position, 39 the distance scale, 40 the camera far value,
//   41 to 46 the map box (minimum x, y, z, maximum x, y, z).
// - Header word 28: offset inside block B of the map's own material blocks:
//   four words (material records file offset, byte size, material-set records
//   file offset, byte size).
// - The layer-descriptor word at byte 24 is one field: the layer type that
//   selects a layer's behaviour is also the index of the frame the layer
//   belongs to (frame i of the frame table has frame type i).
// - Layer-descriptor bytes 52 to 67 are the four words of the layer's
//   material blocks: style (material) records offset and size, style-set
//   (material-set) records offset and size. Style records are material
//   records (19 words) and style-set records material-set records (7 words).
// - Object records carry the object's box too: an object record and an
//   attribute record have one layout (nine words, then four floats at bytes
//   36 to 51), so that the table at descriptor bytes 92 to 99 reads as the
//   layer's attribute table and as its object table sorted by identifier.
// - Tile-item bytes 8 to 23 are reserved (written as zeros).
// - Frame record: word 0 frame identifier, word 1 frame type (low 3 bits).
// - Legacy element record: word 0 the object identifier; the rest reserved.
// - Block E record (24 bytes): word 0 style identifier, word 2 (byte 8) file
//   offset of the style name, word 4 (byte 16) its length in UTF-16 units.
//   Block E holds the records only (its size counts them); the writer puts
//   the names just before it.
#include "unicore/coding.h"

#include <cstdint>

namespace vxe {
namespace mapfile {

constexpr uint32_t kHeaderWords = 33;
constexpr uint32_t kHeaderSize = kHeaderWords * 4;

enum HeaderWord : uint32_t {
    H_UNIT_SCALE = 0,
    H_BLOCK_A_OFFSET = 1,
    H_BLOCK_A_SIZE = 2,
    H_BLOCK_C_OFFSET = 3,
    H_BLOCK_C_SIZE = 4,
    H_BLOCK_B_OFFSET = 5,
    H_BLOCK_B_SIZE = 6,
    H_BLOCK_D_OFFSET = 7,
    H_BLOCK_D_SIZE = 8,
    H_BLOCK_E_OFFSET = 9,
    H_BLOCK_E_SIZE = 10,
    H_RESOURCE_COUNT = 11,
    H_RESOURCE_DESCRIPTOR_SIZE = 12,
    H_FRAME_COUNT = 13,
    H_FRAME_RECORD_SIZE = 14,
    H_SETTINGS_COUNT = 15,
    H_LEVEL_TABLE = 16,       // inside block A
    H_RESOURCE_TABLE = 17,    // inside block D
    H_LAYER_TABLE = 18,       // inside block C
    H_SETTINGS_OFFSET = 19,   // inside block B
    H_FRAME_TABLE = 20,       // inside block B
    H_DESCRIPTOR_SIZE = 21,
    H_OBJECT_RECORD_SIZE = 22,
    H_LEGACY_RECORD_SIZE = 23,
    H_PRIMITIVE_RECORD_SIZE = 24,
    H_STYLE_SET_RECORD_SIZE = 25,
    H_STYLE_RECORD_SIZE = 26,
    H_STYLE_NAME_RECORD_SIZE = 27,
    H_MAP_MATERIALS = 28,     // inside block B
    H_LEVEL_ENTRY_SIZE = 29,
    H_TILE_ENTRY_SIZE = 30,
    H_TILE_ITEM_SIZE = 31,
    H_ATTRIBUTE_RECORD_SIZE = 32,
};

// Smallest record sizes that hold every field read; the writer uses them.
constexpr uint32_t kLevelEntrySize = 24;
constexpr uint32_t kTileEntrySize = 8;
constexpr uint32_t kTileItemSize = 32;
constexpr uint32_t kDescriptorSize = 108;
constexpr uint32_t kObjectRecordSize = 52;
constexpr uint32_t kMinObjectRecordSize = 36;
constexpr uint32_t kAttributeRecordSize = 52;
constexpr uint32_t kLegacyRecordSize = 16;
constexpr uint32_t kMinLegacyRecordSize = 4;
constexpr uint32_t kPrimitiveRecordSize = 32;
constexpr uint32_t kStyleRecordSize = 76;
constexpr uint32_t kStyleSetRecordSize = 28;
constexpr uint32_t kStyleNameRecordSize = 24;
constexpr uint32_t kStyleNameStride = 24;
constexpr uint32_t kResourceDescriptorSize = 24;
constexpr uint32_t kFrameRecordSize = 8;
constexpr uint32_t kSettingsCount = 48;
constexpr uint32_t kMinSettingsCount = 47;

// Block A.
constexpr uint32_t kBlockAFlags = 0;      // word: bit 0 levels chosen by scale
constexpr uint32_t kBlockABox = 1;        // words 1 to 6: float box
constexpr uint32_t kBlockALevelCount = 7; // word
constexpr uint32_t kBlockAHeaderWords = 8;
constexpr uint32_t kMapFlagByScale = 0x1;

// Level entry words.
enum LevelWord : uint32_t { L_FLAGS = 0, L_THRESHOLD = 1, L_CELL = 2, L_WIDTH = 3, L_HEIGHT = 4, L_TILE_TABLE = 5 };
constexpr uint32_t kLevelNoTiles = 0x2;
constexpr uint32_t kLevelNeverChosen = 0x4;

// Block C.
constexpr uint32_t kBlockCLayerCount = 4; // word
constexpr uint32_t kBlockCHeaderWords = 5;

// Tile item bytes.
constexpr uint32_t kItemObject = 0;
constexpr uint32_t kItemKind = 4;   // 16-bit
constexpr uint32_t kItemLayer = 6;  // 16-bit signed
constexpr uint32_t kItemFirst = 24;
constexpr uint32_t kItemCount = 28;
constexpr uint16_t kKindMask = 0x3;
constexpr uint16_t kKindLegacy = 1;
constexpr uint16_t kKindObjects = 2;
constexpr uint16_t kKindIndirect = 0x4;

// Layer-descriptor bytes.
enum DescriptorByte : uint32_t {
    D_ID = 0,
    D_FLAGS = 4,
    D_CODE = 8,
    D_TYPE = 24, // also the frame index
    D_ORDER = 28,
    D_PARENT = 32,
    D_MIN_SCALE = 36,
    D_MAX_SCALE = 40,
    D_DEFAULT_MATERIAL = 44,
    D_DETAIL_SCALE = 48,
    D_STYLES = 52,
    D_STYLES_SIZE = 56,
    D_STYLE_SETS = 60,
    D_STYLE_SETS_SIZE = 64,
    D_LEGACY = 68,
    D_LEGACY_SIZE = 72,
    D_PRIMITIVES = 76,
    D_PRIMITIVES_SIZE = 80,
    D_OBJECTS = 84,
    D_OBJECTS_SIZE = 88,
    D_ATTRIBUTES = 92,
    D_ATTRIBUTES_SIZE = 96,
    D_MAX_DISTANCE = 100,
    D_STAGE4_SCALE = 104,
};
constexpr uint32_t kLayerCodeBytes = 16; // at most 15 characters and the NUL

// Object and attribute record words (attribute and object records share them).
enum ObjectWord : uint32_t {
    O_ID = 0,
    O_TEXT_RESOURCE = 3,
    O_FIRST_VERTEX = 4,
    O_VERTEX_COUNT = 5,
    O_VERTEX_RESOURCE = 6,
    O_FIRST_PRIMITIVE = 7,
    O_PRIMITIVE_COUNT = 8,
};
constexpr uint32_t kObjectBoxByte = 36; // four floats: min x, min y, max x, max y

// Primitive record words.
enum PrimitiveWord : uint32_t {
    P_OBJECT = 0,
    P_FLAGS = 1,
    P_STYLE = 2,
    P_TYPE = 3,
    P_VALUE = 4,
    P_INDEX_RESOURCE = 5,
    P_FIRST_INDEX = 6,
    P_INDEX_COUNT = 7,
};
constexpr uint32_t kPrimitiveStyleSet = 0x8;
constexpr uint32_t kPrimitiveProviderMaterial = 0x10;

// Resource descriptor words.
enum ResourceWord : uint32_t { R_ID = 0, R_FLAGS = 1, R_TYPE = 2, R_COUNT = 3, R_OFFSET = 4, R_SIZE = 5 };
constexpr uint32_t kResourcePacked = 0x40000000;

// Block E record bytes.
constexpr uint32_t kStyleNameId = 0;
constexpr uint32_t kStyleNamePosition = 8;
constexpr uint32_t kStyleNameLength = 16;

// Settings floats.
constexpr uint32_t kSettingsStart = 15;         // 15 to 17
constexpr uint32_t kSettingsDistanceScale = 39;
constexpr uint32_t kSettingsFar = 40;
constexpr uint32_t kSettingsBox = 41;           // 41 to 46

// Little-endian reads of the fields above.
using unicore::DecodeFixed16;
using unicore::DecodeFixed32;

} // namespace mapfile
} // namespace vxe
