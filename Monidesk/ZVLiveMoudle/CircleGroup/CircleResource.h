#pragma once
// Dialog templates and control ids of the tour editors (registered under this module on first use).
#include "ZVGuiTypes.h"

namespace ZV_Live_Moudle {

enum CircleResourceId : UINT {
    IDD_CIRCLE_GROUP = 151,           // tour group editor
    IDD_CIRCLE_SCHEMA = 187,          // tour scheme editor
    IDD_CIRCLE_SCHEMA_GROUPS = 188,   // groups of a scheme
    IDD_CIRCLE_CHANNEL_SELECT = 190,  // channel picker
    // Group editor.
    IDC_CG_GROUP_LIST = 1165,
    IDC_CG_CHANNEL_LIST = 1166,
    IDC_CG_ADD_GROUP = 1097,
    IDC_CG_DEL_GROUP = 1167,
    IDC_CG_ADD_CHANNEL = 1149,
    IDC_CG_DEL_CHANNEL = 1150,
    IDC_CG_UP = 1126,
    IDC_CG_DOWN = 1145,
    IDC_CG_CHECK_ALL = 1259,
    IDC_CG_SAVE = 1164,
    IDC_CG_CANCEL = 1163,
    // Channel picker.
    IDC_CS_TREE = 1168,
    IDC_CS_OK = 1169,
    IDC_CS_CANCEL = 1154,
    // Scheme editor.
    IDC_SC_SCHEMA_LIST = 1136,
    IDC_SC_GROUP_LIST = 1135,
    IDC_SC_CHANNEL_LIST = 1139,
    IDC_SC_ADD_SCHEMA = 1097,
    IDC_SC_DEL_SCHEMA = 1126,
    IDC_SC_ADD_GROUP = 1137,
    IDC_SC_DEL_GROUP = 1138,
    IDC_SC_GROUP_UP = 1054,
    IDC_SC_GROUP_DOWN = 1188,
    IDC_SC_CHANNEL_UP = 1149,
    IDC_SC_CHANNEL_DOWN = 1150,
    IDC_SC_GROUP_EDITOR = 1043,
    IDC_SC_OK = 1145,
    IDC_SC_CANCEL = 1146,
    IDC_SC_GROUP_REPEAT = 1143,
    IDC_SC_CHANNEL_REPEAT = 1144,
    // Groups of a scheme.
    IDC_SG_GROUP_LIST = 1135,
    IDC_SG_OK = 1098,
    IDC_SG_CANCEL = 1097,
};

void RegisterCircleTemplates();

// A control's pixel rectangle.
struct SCirclePlace {
    UINT id;
    int x, y, cx, cy;
};

}  // namespace ZV_Live_Moudle
