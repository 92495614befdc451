/* The launcher's attached data (and whatever follows it in the launcher image), for the floor
   program; the script passes the file as ATTACHED_DATA_FILE. */
    .section .rdata,"dr"
    .balign 16
    .globl attached_data
attached_data:
    .incbin ATTACHED_DATA_FILE
attached_data_end:
    .balign 8
    .globl attached_data_length
attached_data_length:
    .quad attached_data_end - attached_data
