// Requests refused before PAPPL carries them out.
#include "RequestGuard.h"

#include <strings.h>

#include "PictureFilter.h"

void CRequestGuard::Install(pappl_system_t* lpSystem) {
    papplSystemSetOperationCallback(lpSystem, Check, this);
}

bool CRequestGuard::IsFileUri(const char* lpUri) {
    return lpUri && strncasecmp(lpUri, "file:", 5) == 0;
}

std::string CRequestGuard::FileDeviceError() {
    return "file: devices are disabled; the administrator enables them for tests with the server option "
           "file-devices=yes.";
}

bool CRequestGuard::Check(pappl_client_t* lpClient, void* lpData) {
    const auto* lpGuard = static_cast<const CRequestGuard*>(lpData);
    const ipp_op_t nOp = papplClientGetOperation(lpClient);
    if (nOp == IPP_OP_PRINT_JOB || nOp == IPP_OP_SEND_DOCUMENT) {
        // A length the client announces; a chunked upload meets the
        // server's file size limit while it is spooled.
        const off_t nLength = httpGetLength2(papplClientGetHTTP(lpClient));
        if (nLength > 0 && static_cast<uint64_t>(nLength) > kMaxDocumentBytes) {
            papplClientRespondIPP(lpClient, IPP_STATUS_ERROR_REQUEST_ENTITY,
                                  "The document is %llu bytes; at most %llu bytes are accepted.",
                                  static_cast<unsigned long long>(nLength),
                                  static_cast<unsigned long long>(kMaxDocumentBytes));
            return true;
        }
        // PNG, JPEG and untyped documents go to the application's reader.
        ipp_t* lpRequest = papplClientGetRequest(lpClient);
        ipp_attribute_t* lpFormat = ippFindAttribute(lpRequest, "document-format", IPP_TAG_MIMETYPE);
        if (lpFormat && CPictureFilter::IsPictureFormat(ippGetString(lpFormat, 0, nullptr)))
            ippSetString(lpRequest, &lpFormat, 0, CPictureFilter::kPictureType);
        else if (!lpFormat)
            ippAddString(lpRequest, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                         CPictureFilter::kPictureType);
    }
    if (nOp == IPP_OP_CREATE_PRINTER && !lpGuard->m_bFileDevices) {
        ipp_attribute_t* lpAttr = ippFindAttribute(papplClientGetRequest(lpClient), "smi55357-device-uri", IPP_TAG_URI);
        if (lpAttr && IsFileUri(ippGetString(lpAttr, 0, nullptr))) {
            papplClientRespondIPP(lpClient, IPP_STATUS_ERROR_NOT_POSSIBLE, "%s", FileDeviceError().c_str());
            return true;
        }
    }
    return false;
}
