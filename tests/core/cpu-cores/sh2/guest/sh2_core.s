! SH-2 core test routines. The test loads this image at 0, points VBR at 0 and
! starts each routine at its fixed address; routines end in SLEEP with the
! interrupt mask at 15. Results go to the table at RESULTS (0x8000).

    .text
    .org 0
vectors:
    .long 0, 0, 0, 0
    .long illegal_handler       ! 4: general illegal instruction
    .long 0
    .long slot_handler          ! 6: slot illegal instruction
    .org 0x100
    .long irq_handler           ! 64: the interrupt used by the tests

! ----------------------------------------------------------------------------
! 0x200: arithmetic. Results, one long each from RESULTS:
!  0 MACH, 1 MACL after MAC.W S=1 at +saturation
!  2 MACL after MAC.W S=1 at -saturation
!  3 MACH, 4 MACL after MAC.L S=1 clamp
!  5 MACH, 6 MACL after MAC.L S=0
!  7 100 / 7 by DIV0U and 32 x ROTCL/DIV1
!  8 R1 after MOV.B @R1+,R1
!  9 SR after LDC R0,SR with R0 = -1
! 10 -100 / 7 by DIV0S (signed), 11 ADDC result, 12 T after ADDC
! 13 SUBC result, 14 T after SUBC, 15 NEGC result, 16 T after NEGC
! 17 DMULS.L MACH, 18 DMULS.L MACL, 19 MULS.W MACL, 20 XTRCT, 21 SWAP.B, 22 SWAP.W
! 23 MOV.L Rm,@-Rn with n = m, stored value; 24 SHAR; 25 T after CMP/STR
    .org 0x200
arith:
    mov.l   results, r8
    ! MAC.W with S = 1: MACL = 0x7FFFFFFF plus a positive product stays there.
    mov     #2, r0
    ldc     r0, sr              ! S = 1
    mov.l   c_12345678, r0
    lds     r0, mach
    mov.l   c_7fffffff, r0
    lds     r0, macl
    mova    words_pos, r0
    mov     r0, r1
    mov     r0, r2
    add     #2, r2
    mac.w   @r1+, @r2+
    sts     mach, r0
    mov.l   r0, @(0, r8)
    sts     macl, r0
    mov.l   r0, @(4, r8)
    ! MACL = 0x80000000 plus a negative product stays there.
    mov.l   c_80000000, r0
    lds     r0, macl
    mova    words_neg, r0
    mov     r0, r1
    mov     r0, r2
    add     #2, r2
    mac.w   @r1+, @r2+
    sts     macl, r0
    mov.l   r0, @(8, r8)
    ! MAC.L with S = 1 past 0x7FFFFFFFFFFF clamps to MACH 0x7FFF, MACL 0xFFFFFFFF.
    mov.l   c_00007fff, r0
    lds     r0, mach
    mov.l   c_ffff0000, r0
    lds     r0, macl
    mova    longs_big, r0
    mov     r0, r1
    mov     r0, r2
    add     #4, r2
    mac.l   @r1+, @r2+
    sts     mach, r0
    mov.l   r0, @(12, r8)
    sts     macl, r0
    mov.l   r0, @(16, r8)
    ! MAC.L with S = 0: full 64-bit accumulate of 0x12345678 x -2 onto 1.
    mov     #0, r0
    ldc     r0, sr
    clrmac
    mov     #1, r0
    lds     r0, macl
    mova    longs_neg, r0
    mov     r0, r1
    mov     r0, r2
    add     #4, r2
    mac.l   @r1+, @r2+
    sts     mach, r0
    mov.l   r0, @(20, r8)
    sts     macl, r0
    mov.l   r0, @(24, r8)
    ! Unsigned 100 / 7.
    mov     #100, r1
    mov     #7, r0
    mov     #0, r2
    div0u
    .rept 32
    rotcl   r1
    div1    r0, r2
    .endr
    rotcl   r1
    mov.l   r1, @(28, r8)
    ! Post-increment load into its own address register.
    mova    byte_80, r0
    mov     r0, r1
    mov.b   @r1+, r1
    mov.l   r1, @(32, r8)
    ! SR keeps only 0x3F3.
    mov     #-1, r0
    ldc     r0, sr
    stc     sr, r0
    mov.l   r0, @(36, r8)
    mov     #0, r0
    ldc     r0, sr
    ! Signed -100 / 7 = -14 (quotient rounded towards minus infinity, then
    ! corrected: the classic 32-bit signed sequence).
    mov     #-100, r1
    mov     #7, r0
    mov     r1, r2
    rotcl   r2
    subc    r2, r2              ! r2 = sign extension of the dividend
    xor     r3, r3              ! keeps T
    subc    r3, r1              ! one's-complement to two's-complement fix-up
    div0s   r0, r2
    .rept 32
    rotcl   r1
    div1    r0, r2
    .endr
    rotcl   r1
    addc    r3, r1
    mov.l   r1, @(40, r8)
    ! ADDC carries out; SUBC borrows; NEGC.
    mov     #-1, r1
    mov     #1, r2
    sett
    addc    r2, r1              ! 0xFFFFFFFF + 1 + 1 = 1, carry
    mov.l   r1, @(44, r8)
    movt    r0
    mov.l   r0, @(48, r8)
    mov     #0, r1
    mov     #1, r2
    clrt
    subc    r2, r1              ! 0 - 1 - 0 = -1, borrow
    mov.l   r1, @(52, r8)
    movt    r0
    mov.l   r0, @(56, r8)
    mov     #5, r2
    sett
    negc    r2, r1              ! 0 - 5 - 1 = -6, borrow
    mov.l   r1, @(60, r8)
    movt    r0
    add     #64, r8
    mov.l   r0, @(0, r8)
    ! Products.
    mov     #-3, r1
    mov.l   c_12345678, r2
    dmuls.l r1, r2
    sts     mach, r0
    mov.l   r0, @(4, r8)
    sts     macl, r0
    mov.l   r0, @(8, r8)
    mov     #-3, r1
    mov     #100, r2
    muls.w  r1, r2
    sts     macl, r0
    mov.l   r0, @(12, r8)
    ! Moves and shifts.
    mov.l   c_12345678, r1
    mov.l   c_ffff0000, r2
    xtrct   r1, r2
    mov.l   r2, @(16, r8)
    mov     r1, r2
    swap.b  r1, r2
    mov.l   r2, @(20, r8)
    swap.w  r1, r2
    mov.l   r2, @(24, r8)
    mov     r8, r3
    add     #48, r3
    mov.l   r3, @-r3            ! stores the address from before the decrement
    mov.l   @(44, r8), r0
    mov.l   r0, @(28, r8)
    mov.l   c_80000000, r1
    shar    r1
    mov.l   r1, @(32, r8)
    mov.l   c_12345678, r1
    mov.l   c_ffff5600, r2
    cmp/str r1, r2              ! the third byte pair matches
    movt    r0
    mov.l   r0, @(36, r8)
    mov     #-16, r0            ! 0xF0: mask all
    ldc     r0, sr
    sleep

    .align 2
results:    .long 0x8000
c_12345678: .long 0x12345678
c_7fffffff: .long 0x7FFFFFFF
c_80000000: .long 0x80000000
c_00007fff: .long 0x00007FFF
c_ffff0000: .long 0xFFFF0000
c_ffff5600: .long 0xFFFF5600
words_pos:  .word 0x0100, 0x0100
words_neg:  .word 0x0100, 0xFF00
longs_big:  .long 0x00010000, 0x00010000
longs_neg:  .long 0x12345678, 0xFFFFFFFE
byte_80:    .byte 0x80, 0x11
    .align 2

! ----------------------------------------------------------------------------
! 0x600: a branch in a delay slot raises vector 6; neither target is reached.
    .org 0x600
branch_in_slot:
    bra     slot_target_1
    bra     slot_target_2       ! 0x602: slot illegal
    nop
slot_target_1:
    mov     #1, r5
    sleep
slot_target_2:
    mov     #2, r5
    sleep

slot_handler:
    mov     #6, r6
    mov.l   @r15, r7            ! stacked return address
    sleep

! ----------------------------------------------------------------------------
! 0x700: two illegal opcodes in a row; the handler counts them in R9 and
! resumes after each.
    .org 0x700
illegal_twice:
    .word   0xFFFF
    .word   0x0108
    sleep

illegal_handler:
    add     #1, r9
    mov.l   @r15, r0
    add     #2, r0
    mov.l   r0, @r15
    rte
    nop

! ----------------------------------------------------------------------------
! 0x800: sleep until an interrupt; the handler sets R11 and returns after SLEEP.
    .org 0x800
sleep_wake:
    mov     #0, r0
    ldc     r0, sr
    sleep
    mov     #7, r10             ! 0x806
    mov     #-16, r0
    ldc     r0, sr
    sleep

irq_handler:
    mov     #9, r11
    rte
    nop

! ----------------------------------------------------------------------------
! 0x900: a delayed branch; an interrupt presented after the branch is taken
! after the slot, with the target as return address.
    .org 0x900
branch_then_irq:
    bra     branch_then_irq_target
    mov     #3, r12             ! slot
    nop
    nop
branch_then_irq_target:         ! 0x908
    mov     #4, r13
    sleep
