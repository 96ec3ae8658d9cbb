#pragma once
// The augmented-reality state of one camera, embedded in every session: lens (PTZ) state,
// location, 32 label slots, 50 reference points and the pictures and vehicle data embedded in the
// video. It builds the XML texts sent with the AR request, parses what the camera answers or
// embeds in its stream, keeps the labels' screen points current and calls the AR callbacks.
//
// One lock guards the state; exports and the stream path share it, and callbacks run outside it
// on the thread that parsed. The stream path (ScanStream) is serialised by a lock of its own,
// which also keeps the picture data in place while the picture callbacks read it.
//
// Text builders share one contract: (in/out capacity, out buffer) -> 1 when the text and its NUL
// fit with room to spare (length + 1 below *capacity; *capacity then becomes length + 1), else 0
// with nothing written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CamlinkAR.h"
#include "ArGeometry.h"

struct XmlDomNode;

// The time of the last location report.
struct AR_TIME {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t reserved;
    uint16_t milliseconds;
};

// The fixed query texts.
enum ArQuery { AR_QUERY_STATE, AR_QUERY_LOCATION, AR_QUERY_PTZ, AR_QUERY_REFERENCE };
// The lens controls of the control text.
enum ArCtrl { AR_CTRL_FIND_NORTH, AR_CTRL_LEN_INIT, AR_CTRL_AUTO_FOCUS };

int ArBuildQuery(ArQuery query, int* capacity, char* text);
int ArBuildLocation(const AR_LOCATION& location, int* capacity, char* text);
int ArBuildCtrl(ArCtrl control, int value, int* capacity, char* text);
// ptz fills the Ptz element, check the PtzCheck element.
int ArBuildPtz(const AR_PTZ_INFO& ptz, const AR_PTZ_INFO& check, int* capacity, char* text);
int ArBuildGoto(float pan, float tilt, float distance, float zoom, int* capacity, char* text);

class CARMgr {
public:
    // Message types of the last parse.
    enum { MSG_ADD = 0, MSG_DELETE = 1, MSG_UPDATE = 2, MSG_POST = 3 };
    static constexpr int kLabelListCapacity = 65536;
    static constexpr size_t kPictureBufferSize = 12442624;
    // The text one AR unit may carry: the most the camera's AR state reply holds. A larger unit
    // is dropped unread, so no frame holds its channel long.
    static constexpr size_t kUnitTextMax = 65536;

    CARMgr();
    ~CARMgr();
    CARMgr(const CARMgr&) = delete;
    CARMgr& operator=(const CARMgr&) = delete;

    // The first argument of every AR callback (the session sets its device handle).
    void SetHandle(int32_t handle);
    int32_t Handle() const;

    // Null switches a callback off.
    void SetLableCallBack(ARLableCallBack callback, void* user);
    void SetLableExCallBack(ARLableExCallBack callback, void* user);
    void SetParamCallBack(ARParamCallBack callback, void* user);
    void SetPictureCallBack(ARPictureCallBack callback, void* user);
    void SetPostMsgCallBack(ARPostMsgCallBack callback, void* user);

    // Applies a camera message: 0, or -1 when it is not XML or lacks a Root with a type.
    int Parse(const char* text);
    // PTZ callback, screen points of every label recomputed, label-array callback.
    void Notify();
    // Finds AR units in a video frame (nothing unless an AR callback is set).
    void ScanStream(const uint8_t* frame, size_t length);
    // One AR unit (the bytes after 00 00 00 01 06): 0 handled or ignored, -1 refused.
    int ParseMarker(size_t length, const uint8_t* data);
    // Pictures and vehicle data of a message whose picture data was expanded.
    int ParseExtra(const char* text);

    // Stores a new label in the first free slot (its ID, and the caller's, become the slot) and
    // builds the label-added text; no text or a capacity of 0 only stores.
    int Net_Lable_Add(int* capacity, AR_LABEL_EX* label, char* text);
    int UpdateLabel(char* text, const AR_LABEL_EX* label, int* capacity);
    // A negative ID empties every slot.
    int DeleteLabel(char* text, int* capacity, int id);
    // The label list text: its length, or -1 when it does not fit (with its NUL) in capacity.
    int BuildLabelList(char* out, int capacity = kLabelListCapacity);
    // Stored labels in slot order, at most *count; points outside the screen are (-1, -1).
    int QueryLabels(AR_LABEL* out, int* count);
    int QueryLabelsEx(AR_LABEL_EX* out, int* count);
    // The stored labels in slot order as last notified; returns their count.
    int CopyLabels(AR_LABEL_EX out[AR_LABEL_SLOTS]);
    // Go-to-position text aimed at the centre of a label.
    int CentreLabel(int id, char* text, int* capacity);
    // Shifted positions of the given labels (steps in tenths of a degree; -1 and -1 writes zeros).
    int ShiftLabels(char* text, int* capacity, const int* ids, int count, int panStep, int tiltStep);

    int AddReference(AR_REFERENCE* out, AR_PTZ_STATE r1, AR_PTZ_STATE r2, AR_PTZ_STATE r3, AR_PTZ_STATE r4,
                     float baseHeight);
    int DeleteReference(int index);
    int AppendReference(const AR_REFERENCE& reference, int* capacity, char* text);
    // From the array, or from the stored list when it is null.
    int BuildReferences(int* capacity, const AR_REFERENCE* references, int count, char* text);
    int ParseReferences(AR_REFERENCE* out, int* count, const char* text);
    int ReferencePositions(AR_POINT* out, int* count);
    int CompareToReferences(int y, int x, float* height, float* deltT);
    int PointToAngles(double* pan, double* tilt, int x, int y);
    // 0 for a point off the screen, a null output or a failed computation.
    int MeasureHeight(float* out, float cameraHeight, float tiltCorrection, int x1, int y1, int x2, int y2);
    int MeasureLength(float* out, float cameraHeight, float tiltCorrection, int x1, int y1, int x2, int y2);

    // Copies of the state, for the exports.
    AR_PTZ_STATE Ptz() const;
    AR_PTZ_STATE PtzCheck() const;
    AR_PTZ_STATE PixelOffset() const;
    AR_LOCATION Location() const;
    AR_TIME LocationTime() const;
    int LastMessageType() const;
    bool PtzValid() const;
    bool LocationValid() const;
    std::string Version() const;
    std::string AttrInfo() const;
    int ReferenceCount() const;
    // The stored positions of a slot; returns their count (0 for an empty or unknown slot).
    int LabelPositions(int id, AR_LABEL_POS out[AR_LABEL_MAX_POINTS]) const;

private:
    // The handle word and the callbacks, copied together so that callbacks run outside the lock.
    struct Callbacks {
        int32_t handle = 0;
        ARLableCallBack lable = nullptr;
        void* lableUser = nullptr;
        ARLableExCallBack lableEx = nullptr;
        void* lableExUser = nullptr;
        ARParamCallBack param = nullptr;
        void* paramUser = nullptr;
        ARPictureCallBack picture = nullptr;
        void* pictureUser = nullptr;
        ARPostMsgCallBack postMsg = nullptr;
        void* postMsgUser = nullptr;
    };

    template <class T>
    T Locked(const T& member) const {
        std::lock_guard<std::mutex> guard(m_lock);
        return member;
    }
    template <class F>
    void Store(F& slot, void*& userSlot, F callback, void* user) {
        std::lock_guard<std::mutex> guard(m_lock);
        slot = callback;
        userSlot = user;
    }
    Callbacks SnapshotCallbacks() const { return Locked(m_callbacks); }
    bool AnyCallback() const;
    void ApplyLabels(const XmlDomNode* root);
    // Screen point of an angle with the pixel offsets; clip: off the screen gives (-1, -1).
    AR_POINT ScreenPoint(float pan, float tilt, bool clip) const;
    int StoredLabelsLocked(AR_LABEL_EX* out) const;
    int Measure(float* out, float cameraHeight, float tiltCorrection, int x1, int y1, int x2, int y2,
                bool height);
    int ParseMarkerLocked(size_t length, const uint8_t* data);
    int ParseExtraLocked(const char* text);
    int ParsePicture(const XmlDomNode* element, const Callbacks& callbacks);
    int ParseCarInfo(const XmlDomNode* element, const Callbacks& callbacks);
    int ExpandPicture(const uint8_t* data, size_t count);
    void ClearPictures();

    mutable std::mutex m_lock;  // the state below, up to the stream path's members
    Callbacks m_callbacks;
    int m_lastMessageType = MSG_ADD;
    int m_locationValid = 0;
    int m_ptzValid = 0;
    AR_LABEL_POS m_positions[AR_LABEL_SLOTS][AR_LABEL_MAX_POINTS] = {};
    AR_PTZ_STATE m_ptzCheck = {};
    AR_PTZ_STATE m_pixelOffset = {};
    AR_PTZ_STATE m_ptz = {};
    AR_LOCATION m_location = {};
    AR_TIME m_locationTime = {};
    std::string m_version;
    std::string m_attrInfo;
    AR_LABEL_EX m_labels[AR_LABEL_SLOTS];
    int m_referenceCount = 0;
    AR_REFERENCE m_references[AR_REFERENCE_MAX] = {};

    // The stream path.
    std::mutex m_streamLock;
    std::unique_ptr<uint8_t[]> m_pictureBuffer;  // allocated at the first picture, kept
    size_t m_pictureLength = 0;                  // expanded bytes of the current message
    size_t m_pictureDirty = 0;                   // bytes written since the buffer was last zeroed
    AR_PICTURE_BLOCK m_pictures = {};
};
