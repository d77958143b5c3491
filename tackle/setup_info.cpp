/*
 * Implements the record's accessors by passing each field's offset, and size for texts, straight
 * to the shared record-field helpers over the raw byte array.
 */
#include "tackle/setup_info.h"

#include "common/record_fields.h"

std::string tagSETUP_INFO::Text(Field field) const { return record_fields::ReadText(bytes, field.offset, field.size); }

void tagSETUP_INFO::SetText(Field field, const std::string& text) {
    record_fields::WriteText(bytes, field.offset, field.size, text);
}

int32_t tagSETUP_INFO::Int(size_t offset) const { return record_fields::ReadInt(bytes, offset); }

void tagSETUP_INFO::SetInt(size_t offset, int32_t value) { record_fields::WriteInt(bytes, offset, value); }
